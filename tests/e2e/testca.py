"""A certificate authority made for one test run, the certificates of the test's https server, and the
surroundings in which the client trusts that authority and nothing else new.

The shipped program verifies servers against the system's trusted roots only, so the test changes what
the system trusts, for the client's processes alone: the client runs in a private mount namespace in which
a copy of /etc/ssl/certs, holding the system's certificates plus the test authority, is mounted over
/etc/ssl/certs. The machine's own folder is never touched.

- Qt 5 on Linux (OpenSSL) ignores SSL_CERT_FILE and SSL_CERT_DIR and looks issuers up by their subject
  hash in the system's certificate folders (/etc/ssl/certs, and /usr/lib/ssl/certs, which links to it),
  so the copy gets the hash link that `openssl rehash` makes.
- Under Wine, Qt's Schannel back end builds the chain with CertGetCertificateChain against the "ROOT"
  system store, which Wine 8 fills from the host's bundle /etc/ssl/certs/ca-certificates.crt in each
  process that opens it, so the copy's bundle gets the authority too. Nothing is written into the Wine
  prefix, which the other tests share: the authority is trusted by this run's client alone.

The keys are elliptic-curve keys, which openssl makes at once, where RSA keys take seconds on a busy
machine. All files live in the run's temporary folder and go with it.
"""
import os
import shutil
import subprocess

SYSTEM_CERTS = "/etc/ssl/certs"
BUNDLE = "ca-certificates.crt"


class Unavailable(Exception):
    """The surroundings cannot be arranged on this machine."""


class Certificates:
    def __init__(self, folder):
        self.folder = folder
        self.ca = os.path.join(folder, "ca.pem")
        self.key = os.path.join(folder, "server.key")
        self.server = os.path.join(folder, "server.pem")
        self.self_signed = os.path.join(folder, "self-signed.pem")


def openssl(*arguments):
    result = subprocess.run(["openssl", *arguments], capture_output=True, text=True)
    if result.returncode != 0:
        raise RuntimeError(f"openssl {arguments[0]} failed: {result.stderr.strip()}")


def make_certificates(folder):
    """The test authority, a server certificate for 127.0.0.1 and localhost that it signs, and a
    self-signed certificate of the same server key, which nothing trusts."""
    os.makedirs(folder)
    c = Certificates(folder)
    ca_key = os.path.join(folder, "ca.key")
    request = os.path.join(folder, "server.csr")
    extensions = os.path.join(folder, "server.ext")
    names = "subjectAltName=IP:127.0.0.1,DNS:localhost"
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes"]
    openssl("req", "-x509", *ec, "-keyout", ca_key, "-out", c.ca, "-days", "2",
            "-subj", "/CN=verdane end-to-end test CA",
            "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    openssl("req", *ec, "-keyout", c.key, "-out", request, "-subj", "/CN=127.0.0.1")
    with open(extensions, "w") as f:
        f.write(f"{names}\nbasicConstraints=critical,CA:FALSE\n"
                "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n")
    openssl("x509", "-req", "-in", request, "-CA", c.ca, "-CAkey", ca_key, "-set_serial", "2",
            "-out", c.server, "-days", "2", "-extfile", extensions)
    openssl("req", "-x509", "-key", c.key, "-out", c.self_signed, "-days", "2", "-subj", "/CN=127.0.0.1",
            "-addext", names, "-addext", "extendedKeyUsage=serverAuth")
    return c


def trusting_folder(folder, ca):
    """A copy of the system's certificate folder that also trusts ca: in the bundle, and as a file with
    its hash link."""
    shutil.copytree(SYSTEM_CERTS, folder, symlinks=True)
    shutil.copy(ca, os.path.join(folder, "verdane-e2e-ca.pem"))
    with open(ca) as source, open(os.path.join(folder, BUNDLE), "a") as bundle:
        bundle.write(source.read())
    # rehash warns that it skips the bundle, which holds more than one certificate.
    subprocess.run(["openssl", "rehash", folder], check=True, stderr=subprocess.DEVNULL)
    return folder


def surroundings(folder):
    """The command prefix that runs a program with folder mounted over the system's certificate folder, in
    a mount namespace of its own. Root (as in CI) makes one directly; another user needs a user namespace
    in which it is root, which some systems do not allow."""
    unshare = ["unshare", "--mount", "--propagation", "private"]
    if os.geteuid() != 0:
        unshare.insert(1, "--map-root-user")
    prefix = [*unshare, "--", "sh", "-c", f'mount --bind "$0" {SYSTEM_CERTS} && exec "$@"', folder]
    probe = subprocess.run([*prefix, "true"], capture_output=True, text=True)
    if probe.returncode != 0:
        raise Unavailable(f"cannot mount a certificate folder in a private mount namespace "
                          f"({' '.join(unshare)}: {probe.stderr.strip()})")
    return prefix

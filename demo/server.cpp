// Minimal static file server for trying the client locally. It serves the
// files under a document root on 127.0.0.1, over TLS when given a certificate
// and its key, writes one line per request to the standard output and stops on
// SIGINT or SIGTERM.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <httplib.h>
#include <memory>
#include <openssl/ssl.h>
#include <pthread.h>
#include <string>
#include <thread>

#ifndef VERDANE_DEMO_ROOT
#define VERDANE_DEMO_ROOT "content"
#endif

static int usage(const char* program)
{
    std::fprintf(stderr, "usage: %s [--port N] [--root DIR] [--cert FILE --key FILE]\n", program);
    return 2;
}

int main(int argc, char** argv)
{
    int port = 8731;
    std::string root = VERDANE_DEMO_ROOT;
    std::string cert;
    std::string key;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--port") == 0 && hasValue) {
            char* end = nullptr;
            const long value = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || value < 1 || value > 65535)
                return usage(argv[0]);
            port = static_cast<int>(value);
        } else if (std::strcmp(argv[i], "--root") == 0 && hasValue) {
            root = argv[++i];
        } else if (std::strcmp(argv[i], "--cert") == 0 && hasValue) {
            cert = argv[++i];
        } else if (std::strcmp(argv[i], "--key") == 0 && hasValue) {
            key = argv[++i];
        } else {
            return usage(argv[0]);
        }
    }
    if (cert.empty() != key.empty())
        return usage(argv[0]);
    const bool tls = !cert.empty();

    // Block the stop signals before any thread exists so that every thread
    // inherits the mask and only the waiter below receives them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    const std::unique_ptr<httplib::Server> server = tls
        ? std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str())
        : std::make_unique<httplib::Server>();
    httplib::Server& svr = *server;
    if (!svr.is_valid()) {
        std::fprintf(stderr, "verdane demo server: cannot use the certificate %s with the key %s\n",
            cert.c_str(), key.c_str());
        return 1;
    }
    // The library default also sets SO_REUSEPORT, which would let a second
    // instance share the port; keep only SO_REUSEADDR so a busy port fails.
    svr.set_socket_options([](socket_t sock) {
        const int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
    // Idle keep-alive connections hold up stop() until they time out.
    svr.set_keep_alive_timeout(1);
    // Headers and body go out in separate writes; without this a kept connection holds the body back
    // until the client's delayed acknowledgement, 40 ms or more.
    svr.set_tcp_nodelay(true);
    svr.set_file_extension_and_mimetype_mapping("json", "application/json; charset=utf-8");
    svr.set_file_extension_and_mimetype_mapping("png", "image/png");
    svr.set_file_extension_and_mimetype_mapping("jpg", "image/jpeg");
    // The protocol of each request's connection, so that a test can tell that every request came over TLS.
    svr.set_logger([](const httplib::Request& req, const httplib::Response& res) {
        std::printf("%s %s %d %s\n", req.method.c_str(), req.target.c_str(), res.status,
            req.ssl ? SSL_get_version(req.ssl) : "plain");
        std::fflush(stdout);
    });
    if (!svr.set_mount_point("/", root)) {
        std::fprintf(stderr, "verdane demo server: %s is not a directory\n", root.c_str());
        return 1;
    }
    if (!svr.bind_to_port("127.0.0.1", port)) {
        std::fprintf(stderr, "verdane demo server: cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    std::printf(
        "verdane demo server on %s://127.0.0.1:%d serving %s\n", tls ? "https" : "http", port, root.c_str());
    std::fflush(stdout);

    std::atomic<bool> finished{false};
    std::thread waiter([&] {
        int received = 0;
        sigwait(&signals, &received);
        // A signal may arrive before the accept loop has started; stop() only
        // acts on a running server, so wait for it unless it already ended.
        while (!finished && !svr.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        svr.stop();
    });
    const bool ok = svr.listen_after_bind();
    finished = true;
    if (!ok)
        pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
    return ok ? 0 : 1;
}

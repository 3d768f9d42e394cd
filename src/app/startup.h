#pragma once

class QApplication;

// The client's start-up.
namespace Startup {

// What Qt must be told before the application object exists: high-DPI scaling by the screen's own ratio,
// fractions such as 150 % included, so that the window is as large and as sharp as the system asks.
void prepareApplication();

// Installs the compiled-in stylesheet; an unreadable one leaves the platform's look, silently.
void applyStyleSheet(QApplication& app);

// Fetches the product, builds and dresses the window, runs the event loop and returns its result,
// or -1 after an error box when the product cannot be obtained.
int run();

} // namespace Startup

#pragma once

class QApplication;

// The client's start-up once the application object exists.
namespace Startup {

// Installs the compiled-in stylesheet; an unreadable one leaves the platform's look, silently.
void applyStyleSheet(QApplication& app);

// Fetches the product, builds and dresses the window, runs the event loop and returns its result,
// or -1 after an error box when the product cannot be obtained.
int run();

} // namespace Startup

#pragma once

#include <webkit2/webkit2.h>

#include <functional>

namespace corvessa::app::test_hooks {

// Switches that only test builds carry, so that the end-to-end tests and the
// demo can run the real program against an archive on this machine: plain
// http to a loopback archive ("CORVESSA_LOOPBACK_HTTP=1" in the environment)
// and WebKit's WebDriver driving the pages ("CORVESSA_AUTOMATION=1"). In a
// product build both are off whatever the environment says.

// Lets the HTTP clients speak plain http to 127.0.0.1 and localhost.
void apply_loopback_http();

// Whether the pages are to be built for WebDriver.
bool automation();

// Lets WebDriver sessions of `context` drive the page `main_view` gives.
void allow_automation(WebKitWebContext* context, std::function<WebKitWebView*()> main_view);

}  // namespace corvessa::app::test_hooks

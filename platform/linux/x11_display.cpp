/*
 * Tries an X display by connecting to it and puts a failure into words for the user.
 * X11DisplayHold keeps its connection until the next Open or its own end, while
 * X11DisplayReachable opens one only to drop it on return.
 */
#include "platform/x11_display.h"

#include <xcb/xcb.h>

namespace plat {
namespace {

// Each text continues the sentence that Open begins with the display's name.
const char* Reason(int error) {
  switch (error) {
    case XCB_CONN_CLOSED_PARSE_ERR:
      return "is not a display name";
    case XCB_CONN_CLOSED_INVALID_SCREEN:
      return "names a screen the X server does not have";
    case XCB_CONN_CLOSED_MEM_INSUFFICIENT:
      return "could not be opened: out of memory";
    default:
      // A refused or missing socket and a refused authorisation look alike.
      return "cannot be reached, or the X server refused this user (is the X server running, "
             "and may this user use it?)";
  }
}

}  // namespace

bool X11DisplayReachable(const std::string& display, std::string& problem) {
  X11DisplayHold look;
  return look.Open(display, problem);
}

X11DisplayHold::~X11DisplayHold() {
  if (connection_ != nullptr) xcb_disconnect(static_cast<xcb_connection_t*>(connection_));
}

bool X11DisplayHold::Open(const std::string& display, std::string& problem) {
  if (connection_ != nullptr) xcb_disconnect(static_cast<xcb_connection_t*>(connection_));
  connection_ = nullptr;
  int screen = 0;
  // xcb_connect does not return null: a failed attempt is an object carrying its error, and it
  // needs xcb_disconnect like a working one.
  xcb_connection_t* connection = xcb_connect(display.c_str(), &screen);
  const int error = xcb_connection_has_error(connection);
  if (error == 0) {
    connection_ = connection;
    return true;
  }
  xcb_disconnect(connection);
  problem = "the X display \"" + display + "\" " + Reason(error);
  return false;
}

}  // namespace plat

// Kept in a file of its own: Xlib's headers define names (KeyPress, Status, None) that
// clash with the rest of the program.
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>

namespace preview {

void waitForDisplay();  // app.h, which cannot be included beside Xlib

void waitForDisplay() {
  if (Display* display = glfwGetX11Display()) XSync(display, False);
}

}  // namespace preview

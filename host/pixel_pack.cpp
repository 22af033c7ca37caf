// Fences and pixel-pack buffers: read-back that does not stall on the frame just drawn.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <cstring>

#include "host/host.h"

namespace host {

// Waits out any fence still pending, so one slot never holds two syncs. The new fence covers every
// command issued so far, including a readback queued just before.
void Fence::insert() {
  wait();
  sync = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
}

// Blocks until the GPU has passed the fence, trying again after each one-second timeout, then
// deletes the fence; does nothing when no fence is set.
void Fence::wait() {
  if (!sync) return;
  const auto fence = static_cast<GLsync>(sync);
  // Flush first, so the wait cannot be for commands never sent.
  while (glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, 1000000000) == GL_TIMEOUT_EXPIRED) {
  }
  glDeleteSync(fence);
  sync = nullptr;
}

// Creates two buffers, so one frame's readback can be in flight while the previous one is mapped.
// Stale GL errors are drained first, so the final glGetError reports only this allocation; on an
// error everything is released again. The caller's pack-buffer binding is restored.
bool PixelPackPair::create(int w, int h) {
  release();
  if (w <= 0 || h <= 0) return false;
  while (glGetError() != GL_NO_ERROR) {
  }
  GLint previous = 0;
  glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &previous);
  glGenBuffers(2, buffers);
  for (GLuint buffer : buffers) {
    glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer);
    glBufferData(GL_PIXEL_PACK_BUFFER,
                 static_cast<GLsizeiptr>(w) * static_cast<GLsizeiptr>(h) * pixelBytes(deep),
                 nullptr, GL_STREAM_READ);
  }
  glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(previous));
  width = w;
  height = h;
  if (glGetError() != GL_NO_ERROR) {
    release();
    return false;
  }
  return true;
}

// With a pack buffer bound, glReadPixels writes into that buffer at offset 0 (the null pointer)
// and returns without waiting; the slot's fence marks when the copy is done. A pack alignment of 1
// keeps the rows tight. All three saved states are put back.
void PixelPackPair::start(const Framebuffer& source, int slot) {
  GLint previousRead = 0, previousBuffer = 0, previousAlignment = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead);
  glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &previousBuffer);
  glGetIntegerv(GL_PACK_ALIGNMENT, &previousAlignment);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, source.fbo);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, buffers[slot]);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, pixelType(deep), nullptr);
  done[slot].insert();
  glPixelStorei(GL_PACK_ALIGNMENT, previousAlignment);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(previousBuffer));
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previousRead));
}

// Waits on the slot's fence, then maps the buffer; out must hold width*height*pixelBytes(deep)
// bytes. If mapping fails it returns false and leaves out untouched.
bool PixelPackPair::copy(int slot, std::uint8_t* out) {
  done[slot].wait();
  GLint previous = 0;
  glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &previous);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, buffers[slot]);
  const std::size_t size =
      static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * pixelBytes(deep);
  const void* mapped =
      glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, static_cast<GLsizeiptr>(size), GL_MAP_READ_BIT);
  if (mapped) {
    std::memcpy(out, mapped, size);
    glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
  }
  glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(previous));
  return mapped != nullptr;
}

void PixelPackPair::release() {
  // Waits on the fences first, so no pending readback still targets a buffer when it is deleted.
  for (Fence& fence : done) fence.wait();
  if (buffers[0] || buffers[1]) glDeleteBuffers(2, buffers);
  buffers[0] = buffers[1] = 0;
  width = height = 0;
}

}  // namespace host

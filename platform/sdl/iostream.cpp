// File streams sit on the descriptor itself rather than SDL2's RWops: RWops
// cannot tell the end of a file from a read error, and SDL3's status needs
// exactly that.
#include "platform/sdl/iostream.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/sdl/init.h"

namespace sdl3 {

// The interface table is copied in by value, so the caller's struct may go away once OpenIO
// returns. `status` is rewritten by reads, writes and flushes, while seeks and size queries leave
// it alone. `props` stays 0 until GetIOProperties first needs a set, and CloseIO destroys that
// set.
struct IOStream {
  IOStreamInterface iface;
  void* userdata;
  IOStatus status;
  PropertiesID props;
};

namespace {

// ---- files ----

struct File {
  // Owned from IOFromFile on: fileClose closes the descriptor and frees this struct.
  int fd;
};

Sint64 fileSize(void* u) {
  struct stat st;
  if (fstat(static_cast<File*>(u)->fd, &st) != 0) {
    SetError("Couldn't get stream size: %s", std::strerror(errno));
    return -1;
  }
  return st.st_size;
}

Sint64 fileSeek(void* u, Sint64 offset, IOWhence whence) {
  // SeekIO has already refused other values, so the last arm can only be IO_SEEK_END.
  const int how = whence == IO_SEEK_SET ? SEEK_SET : whence == IO_SEEK_CUR ? SEEK_CUR : SEEK_END;
  off_t at = lseek(static_cast<File*>(u)->fd, off_t(offset), how);
  if (at < 0) {
    SetError("Couldn't seek in stream: %s", std::strerror(errno));
    return -1;
  }
  return at;
}

// Reads until `size` bytes or the end, so a short count means the end came first.
size_t fileRead(void* u, void* ptr, size_t size, IOStatus* status) {
  const int fd = static_cast<File*>(u)->fd;
  size_t done = 0;
  while (done < size) {
    // read() may deliver less than asked, from a pipe for instance, so the rest is asked for
    // again: of 100 bytes, after 60 the next call wants 40 at offset 60.
    ssize_t n = read(fd, static_cast<char*>(ptr) + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // A non-blocking descriptor that has nothing yet is no failure, so no error text is set, and
      // the bytes already read are still returned.
      if (errno == EAGAIN) {
        *status = IO_STATUS_NOT_READY;
      } else {
        *status = IO_STATUS_ERROR;
        SetError("Error reading from datastream: %s", std::strerror(errno));
      }
      break;
    }
    // The status is EOF even when some bytes came: with 10 left, a request for 16 returns 10 and
    // EOF together, while a request for exactly 10 stays READY and only the next read reports the
    // end.
    if (n == 0) {
      *status = IO_STATUS_EOF;
      break;
    }
    done += size_t(n);
  }
  return done;
}

size_t fileWrite(void* u, const void* ptr, size_t size, IOStatus* status) {
  const int fd = static_cast<File*>(u)->fd;
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(fd, static_cast<const char*>(ptr) + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as an error too, since retrying it could loop forever. It sets
    // no errno, hence the fixed text below.
    if (n <= 0) {
      if (n < 0 && errno == EAGAIN) {
        *status = IO_STATUS_NOT_READY;
      } else {
        *status = IO_STATUS_ERROR;
        SetError("Error writing to datastream: %s", n < 0 ? std::strerror(errno) : "nothing written");
      }
      break;
    }
    done += size_t(n);
  }
  return done;
}

// Writes go straight to the descriptor: nothing is held back to flush.
bool fileFlush(void*, IOStatus*) { return true; }

bool fileClose(void* u) {
  File* f = static_cast<File*>(u);
  const int rc = close(f->fd);
  delete f;
  // An interrupted close is taken as done: Linux has released the descriptor by then, and a second
  // close could hit a descriptor that was opened since.
  if (rc != 0 && errno != EINTR) return SetError("Error closing datastream: %s", std::strerror(errno));
  return true;
}

// fopen's modes as open(2) flags; -1 for a mode fopen would refuse.
int openFlags(const char* mode) {
  int flags;
  switch (mode[0]) {
    case 'r':
      flags = O_RDONLY;
      break;
    case 'w':
      flags = O_WRONLY | O_CREAT | O_TRUNC;
      break;
    case 'a':
      flags = O_WRONLY | O_CREAT | O_APPEND;
      break;
    default:
      return -1;
  }
  for (const char* c = mode + 1; *c; ++c) {
    if (*c == '+') {
      // The old access mode is cleared before O_RDWR goes in, and the other flags stay: "w+" still
      // creates and truncates, "a+" still appends.
      flags = (flags & ~(O_RDONLY | O_WRONLY)) | O_RDWR;
    } else if (*c == 'x' && mode[0] == 'w') {
      // Makes open fail when the file already exists. It goes with 'w' alone, so "rx" and "ax"
      // fall through to the -1 below.
      flags |= O_EXCL;
    } else if (*c != 'b' && *c != 't') {
      return -1;
    }
  }
  return flags | O_CLOEXEC;
}

// ---- memory ----

struct Mem {
  // The buffer is the caller's and must outlive the stream, as memClose frees only this struct.
  // `pos` never exceeds `size`; the unsigned `size - pos` in memRead and memWrite relies on that.
  Uint8* base;
  size_t size;
  size_t pos;
};

Sint64 memSize(void* u) { return Sint64(static_cast<Mem*>(u)->size); }

Sint64 memSeek(void* u, Sint64 offset, IOWhence whence) {
  Mem* m = static_cast<Mem*>(u);
  // A target outside the buffer is moved to the nearest end and reported as such, not refused:
  // with size 10 and pos 4, 20 from the current position makes 24 and lands on 10.
  Sint64 at = whence == IO_SEEK_SET   ? offset
              : whence == IO_SEEK_CUR ? Sint64(m->pos) + offset
                                      : Sint64(m->size) + offset;
  // Memory has no room beyond its end: the position stays inside.
  if (at < 0) at = 0;
  if (at > Sint64(m->size)) at = Sint64(m->size);
  m->pos = size_t(at);
  return at;
}

size_t memRead(void* u, void* ptr, size_t size, IOStatus* status) {
  Mem* m = static_cast<Mem*>(u);
  // With size 10 and pos 8, a request for 4 copies 2 and sets EOF; a request for 2 leaves the
  // status READY.
  size_t n = std::min(size, m->size - m->pos);
  std::memcpy(ptr, m->base + m->pos, n);
  m->pos += n;
  if (n < size) *status = IO_STATUS_EOF;
  return n;
}

size_t memWrite(void* u, const void* ptr, size_t size, IOStatus* status) {
  Mem* m = static_cast<Mem*>(u);
  size_t n = std::min(size, m->size - m->pos);
  std::memcpy(m->base + m->pos, ptr, n);
  m->pos += n;
  // The part that fitted is already written and counted by now; only the rest is lost, as the
  // buffer never grows.
  if (n < size) {
    *status = IO_STATUS_ERROR;
    SetError("Memory stream is full");
  }
  return n;
}

bool memClose(void* u) {
  delete static_cast<Mem*>(u);
  return true;
}

IOStream* fromMem(Uint8* base, size_t size, bool writable) {
  if (!base && size) {
    SetError("Parameter 'mem' is invalid");
    return nullptr;
  }
  IOStreamInterface iface{};
  iface.version = sizeof iface;
  iface.size = memSize;
  iface.seek = memSeek;
  iface.read = memRead;
  // Without a write operation WriteIO answers IO_STATUS_READONLY, which is what keeps the buffer
  // of IOFromConstMem unchanged although its const was cast away.
  iface.write = writable ? memWrite : nullptr;
  iface.close = memClose;
  Mem* m = new Mem{base, size, 0};
  IOStream* s = OpenIO(&iface, m);
  if (!s) delete m;
  return s;
}

}  // namespace

IOStream* OpenIO(const IOStreamInterface* iface, void* userdata) {
  // The caller must fill in `version` first, so a merely zeroed struct is refused. On a null
  // return `userdata` still belongs to the caller, which is why fromMem and IOFromFile free
  // theirs.
  if (!iface || iface->version < sizeof(IOStreamInterface)) {
    SetError("Parameter 'iface' is invalid");
    return nullptr;
  }
  return new IOStream{*iface, userdata, IO_STATUS_READY, 0};
}

IOStream* IOFromFile(const char* file, const char* mode) {
  if (!file || !*file) {
    SetError("Parameter 'file' is invalid");
    return nullptr;
  }
  if (!mode || !*mode) {
    SetError("Parameter 'mode' is invalid");
    return nullptr;
  }
  const int flags = openFlags(mode);
  if (flags < 0) {
    SetError("Unknown open mode \"%s\"", mode);
    return nullptr;
  }
  int fd;
  do {
    fd = open(file, flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    SetError("Couldn't open %s: %s", file, std::strerror(errno));
    return nullptr;
  }
  struct stat st;
  // open() accepts a directory for reading and the trouble would only show at the first read, so
  // it is turned away here.
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    SetError("Couldn't open %s: it is a directory", file);
    return nullptr;
  }
  IOStreamInterface iface{};
  iface.version = sizeof iface;
  iface.size = fileSize;
  iface.seek = fileSeek;
  // The access mode decides which operations exist: "rb" has no write, "ab" has no read, and "r+"
  // has both.
  iface.read = (flags & O_ACCMODE) == O_WRONLY ? nullptr : fileRead;
  iface.write = (flags & O_ACCMODE) == O_RDONLY ? nullptr : fileWrite;
  iface.flush = fileFlush;
  iface.close = fileClose;
  File* f = new File{fd};
  IOStream* s = OpenIO(&iface, f);
  if (!s) {
    fileClose(f);
    return nullptr;
  }
  PropertiesID props = GetIOProperties(s);
  // The descriptor is only lent out through the property; the stream still closes it.
  if (props) SetNumberProperty(props, PROP_IOSTREAM_FILE_DESCRIPTOR_NUMBER, fd);
  return s;
}

IOStream* IOFromMem(void* mem, size_t size) { return fromMem(static_cast<Uint8*>(mem), size, true); }

IOStream* IOFromConstMem(const void* mem, size_t size) {
  return fromMem(static_cast<Uint8*>(const_cast<void*>(mem)), size, false);
}

bool CloseIO(IOStream* context) {
  if (!context) return SetError("Parameter 'context' is invalid");
  bool ok = true;
  // A failed flush does not stop the close, it only turns the result false. The status goes to a
  // local, since the context is about to be deleted.
  if (context->iface.flush) {
    IOStatus st = IO_STATUS_READY;
    ok = context->iface.flush(context->userdata, &st);
  }
  if (context->iface.close && !context->iface.close(context->userdata)) ok = false;
  if (context->props) DestroyProperties(context->props);
  delete context;
  return ok;
}

PropertiesID GetIOProperties(IOStream* context) {
  if (!context) {
    SetError("Parameter 'context' is invalid");
    return 0;
  }
  // Made on first request and then kept. The set belongs to the stream, so its id is dead after
  // CloseIO.
  if (!context->props) context->props = CreateProperties();
  return context->props;
}

IOStatus GetIOStatus(IOStream* context) {
  if (!context) {
    SetError("Parameter 'context' is invalid");
    return IO_STATUS_ERROR;
  }
  return context->status;
}

Sint64 GetIOSize(IOStream* context) {
  if (!context) return SetError("Parameter 'context' is invalid"), -1;
  if (!context->iface.size) {
    // No size of its own: the end is where a seek to the end lands.
    Sint64 here = TellIO(context);
    if (here < 0) return -1;
    // The position is put back after looking at the end. A stream without a seek operation has
    // already left with -1 from TellIO.
    Sint64 end = SeekIO(context, 0, IO_SEEK_END);
    SeekIO(context, here, IO_SEEK_SET);
    return end;
  }
  return context->iface.size(context->userdata);
}

Sint64 SeekIO(IOStream* context, Sint64 offset, IOWhence whence) {
  if (!context) return SetError("Parameter 'context' is invalid"), -1;
  if (!context->iface.seek) return SetError("That operation is not supported"), -1;
  if (whence != IO_SEEK_SET && whence != IO_SEEK_CUR && whence != IO_SEEK_END)
    return SetError("Unknown value for 'whence'"), -1;
  // The status is not reset here: after a read that met the end, it stays EOF through a seek back
  // until the next read, write or flush.
  return context->iface.seek(context->userdata, offset, whence);
}

Sint64 TellIO(IOStream* context) { return SeekIO(context, 0, IO_SEEK_CUR); }

size_t ReadIO(IOStream* context, void* ptr, size_t size) {
  if (!context) return SetError("Parameter 'context' is invalid"), 0;
  if (!context->iface.read) {
    context->status = IO_STATUS_WRITEONLY;
    SetError("That operation is not supported");
    return 0;
  }
  // Set before the call, so an operation needs to touch the status only when something goes wrong.
  // A zero-byte read also ends READY, so a count of 0 alone does not mean the end.
  context->status = IO_STATUS_READY;
  if (size == 0) return 0;
  if (!ptr) return SetError("Parameter 'ptr' is invalid"), 0;
  return context->iface.read(context->userdata, ptr, size, &context->status);
}

size_t WriteIO(IOStream* context, const void* ptr, size_t size) {
  if (!context) return SetError("Parameter 'context' is invalid"), 0;
  if (!context->iface.write) {
    context->status = IO_STATUS_READONLY;
    SetError("That operation is not supported");
    return 0;
  }
  context->status = IO_STATUS_READY;
  if (size == 0) return 0;
  if (!ptr) return SetError("Parameter 'ptr' is invalid"), 0;
  size_t n = context->iface.write(context->userdata, ptr, size, &context->status);
  // Covers an operation that wrote too little without saying why, so a short write never looks
  // like success.
  if (n < size && context->status == IO_STATUS_READY) context->status = IO_STATUS_ERROR;
  return n;
}

bool FlushIO(IOStream* context) {
  if (!context) return SetError("Parameter 'context' is invalid");
  context->status = IO_STATUS_READY;
  if (!context->iface.flush) return true;
  return context->iface.flush(context->userdata, &context->status);
}

// Reads from the current position to the end. With `closeio` the stream is closed on failure as
// well as on success.
void* LoadFile_IO(IOStream* src, size_t* datasize, bool closeio) {
  if (!src) {
    SetError("Parameter 'src' is invalid");
    return nullptr;
  }
  size_t cap = 4096, len = 0;
  Sint64 hint = GetIOSize(src);
  // The size is only a first guess and the loop reads until EOF. For 100 bytes cap is 101: the
  // first read takes 100, the buffer grows to 202, and the next read returns 0 with EOF. A size of
  // 0 or -1 keeps the 4096.
  if (hint > 0) cap = size_t(hint) + 1;
  Uint8* data = static_cast<Uint8*>(std::malloc(cap));
  bool failed = !data;
  while (!failed) {
    if (len + 1 >= cap) {
      // A failed realloc leaves the old block valid, so `data` is kept and freed below.
      Uint8* grown = static_cast<Uint8*>(std::realloc(data, cap * 2));
      if (!grown) {
        failed = true;
        break;
      }
      data = grown;
      cap *= 2;
    }
    size_t n = ReadIO(src, data + len, cap - 1 - len);
    len += n;
    if (n == 0) {
      // Only a true end of file counts as complete; with any other status the partial data is
      // dropped.
      failed = GetIOStatus(src) != IO_STATUS_EOF;
      break;
    }
  }
  if (closeio) CloseIO(src);
  if (failed) {
    if (!data) SetError("Out of memory");
    std::free(data);
    return nullptr;
  }
  // There is room for this byte because each read was limited to cap - 1 - len.
  data[len] = 0;
  if (datasize) *datasize = len;
  return data;
}

void* LoadFile(const char* file, size_t* datasize) {
  IOStream* s = IOFromFile(file, "rb");
  return s ? LoadFile_IO(s, datasize, true) : nullptr;
}

bool SaveFile(const char* file, const void* data, size_t datasize) {
  IOStream* s = IOFromFile(file, "wb");
  if (!s) return false;
  const bool wrote = WriteIO(s, data, datasize) == datasize;
  // CloseIO stands first so that the stream is closed even after a short write; the other order
  // would skip it.
  return CloseIO(s) && wrote;
}

}  // namespace sdl3

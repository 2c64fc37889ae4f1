// The library's status texts and its run-time version.
#include "tarsel/tarsel.h"

extern "C" {

// The macro is expanded when the library is built, so a program can compare this with the version
// in the header it was compiled against.
const char* tarsel_version_string(void) { return TARSEL_VERSION_STRING; }

int tarsel_version_number(void) { return TARSEL_VERSION_NUMBER; }

// Returns string literals, which live as long as the library is loaded and must not be freed or
// changed.
const char* tarsel_status_text(TarselStatus status) {
  switch (status) {
    case TARSEL_OK:
      return "no error";
    case TARSEL_ERROR_ARGUMENT:
      return "invalid argument";
    case TARSEL_ERROR_STATE:
      return "call out of order";
    case TARSEL_ERROR_NO_MEMORY:
      return "out of memory";
    case TARSEL_ERROR_OPEN:
      return "file cannot be opened";
    case TARSEL_ERROR_READ:
      return "read error";
    case TARSEL_ERROR_WRITE:
      return "write error";
    case TARSEL_ERROR_SEEK:
      return "the stream cannot seek";
    case TARSEL_ERROR_NOT_VALID:
      return "not a valid Tarsel stream";
    case TARSEL_ERROR_NOT_COMPATIBLE:
      return "stream version or flags not supported";
    case TARSEL_ERROR_DAMAGED:
      return "damaged stream: the audio fails its checksum";
    case TARSEL_ERROR_TRAILING_DAMAGED:
      return "damaged stream: the bytes after the audio have no marker";
    case TARSEL_ERROR_UNSUPPORTED:
      return "PCM format not supported";
    case TARSEL_ERROR_SAMPLES:
      return "sample outside its stated bits";
    case TARSEL_ERROR_TOO_LONG:
      return "more frames than the stream can hold";
  }
  // With no default case, a value outside the listed codes, such as a cast integer, ends up here,
  // so the result is never null. A new status without its own case gets this text too.
  return "unknown status";
}

}  // extern "C"

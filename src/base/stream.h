// Writing a program's text to a standard stream, and a program's one way of
// failing. A text that must reach the stream (a program's answer) and does
// not reach it whole (a full device, a closed pipe, with SIGPIPE ignored) is
// a FatalError naming the stream and the reason, never a silent success; a
// failure is reported as one line on standard error and status 2.
#pragma once

#include <cstdio>
#include <exception>
#include <string_view>

#include "base/fatal_error.h"

namespace velmora {

// Writes `text` and flushes; failure: FatalError "<name>: <reason>", with
// the stream's error state cleared.
void write_stream(std::FILE* stream, std::string_view text, std::string_view name);

// Writes `text` and flushes, as well as the stream takes it: for messages on
// standard error, which have nowhere else to go.
void write_all(std::FILE* stream, std::string_view text);

// A program's failure: flushes standard output (clearing its error state),
// writes "Fatal error: exception MESSAGE" and a line feed to standard error
// and returns the status 2.
int fatal(std::string_view message);

// Runs a program's `body` and returns its status; a FatalError or another
// std::exception that escapes it ends the program through `fatal`.
template <class Body>
int status_of_program(Body&& body) {
  try {
    return body();
  } catch (const FatalError& e) {
    return fatal(e.message);
  } catch (const std::exception& e) {
    return fatal(e.what());
  }
}

}  // namespace velmora

// The simulated handheld's script parser, fed each line of the input.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/Exception.h"
#include "tools/zem-handheld/CommandParser.h"

namespace {

// Reports the broken invariant on stderr and aborts, so libFuzzer keeps the input as a crash.
void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

}  // namespace

// Each newline-separated line is parsed on its own; a line the parser rejects with Exception is
// skipped, so only a parsed command that breaks an invariant ends the run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    // Without a newline, substr(0, npos) takes all that is left and rest empties; a trailing
    // newline therefore adds no empty line.
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    try {
      const handheld::ScriptCommand command = handheld::CommandParser::Parse(line);
      using Kind = handheld::ScriptCommand::Kind;
      Check(command.screenRequests >= 0 && command.settingsRequests >= 0, "request counts");
      // A request takes three bytes, so one screen and one settings request need at least six.
      Check(static_cast<size_t>(command.screenRequests + command.settingsRequests) * 3 <=
                command.bytes.size(),
            "requests are packets among the bytes");
      Check(command.kind == Kind::Send || command.bytes.empty(), "only a send carries bytes");
      Check(command.duration.count() >= 0, "durations are not negative");
    } catch (const Exception&) {
      // a malformed line is reported to the user
    }
  }
  return 0;
}

/*
 * Turns the PC's byte stream into listener calls. Feed groups bytes into three-byte packets, or
 * hands them to FeedImage while a screen answer is open. DecodePacket opens an answer on a screen
 * header that was expected or is accepted, prints state commands and passes them to the settings
 * report, and reports everything else as unknown. Tick and LineClosed end a stalled or cut-off
 * answer as short, and Tick drops a partial packet left too long. Feed and Tick must be given
 * times from the same clock.
 */
#include "tools/zem-handheld/Receiver.h"

#include <algorithm>
#include <cstdio>

#include "protocol/Packets.h"

namespace handheld {

std::string HexBytes(const uint8_t* data, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    char pair[4];
    std::snprintf(pair, sizeof pair, "%02X", data[i]);
    if (i > 0) text += ' ';
    text += pair;
  }
  return text;
}

namespace {
const char* OnOff(bool on) {
  return on ? "on" : "off";
}
}  // namespace

Receiver::Receiver(IReceiverListener& listener, std::chrono::milliseconds stallLimit,
                   std::chrono::milliseconds partialLimit)
    : listener_(listener), stallLimit_(stallLimit), partialLimit_(partialLimit) {}

void Receiver::Feed(const uint8_t* data, size_t count, Clock::time_point now) {
  // An empty chunk returns before lastByte_ is set, so it cannot hold off a stall.
  if (count == 0) return;
  lastByte_ = now;
  size_t pos = 0;
  while (pos < count) {
    // One chunk can hold a packet's tail, the rest of an image and packets after it. FeedImage
    // takes only what the image still needs, and the loop decodes the remainder as packets.
    if (inScreen_) {
      pos += FeedImage(data + pos, count - pos);
      continue;
    }
    pending_.push_back(data[pos++]);
    if (pending_.size() == PacketSize) {
      const std::vector<uint8_t> packet = std::move(pending_);
      // A moved-from vector is valid but unspecified, so it is cleared explicitly.
      pending_.clear();
      DecodePacket(packet[0], packet[1], packet[2]);
    }
  }
}

size_t Receiver::FeedImage(const uint8_t* data, size_t count) {
  // For example, with 76 790 bytes held and a 32-byte chunk, take is 10 and the answer completes.
  // The other 22 bytes go back to Feed as packet bytes.
  const size_t take = std::min(count, ScreenImageSize - image_.size());
  image_.insert(image_.end(), data, data + take);
  listener_.OnScreenProgress(image_.size());
  if (image_.size() == ScreenImageSize) {
    // image_ is passed by reference and cleared right after, so a listener must copy what it
    // keeps.
    listener_.OnScreenComplete(image_);
    EndScreen();
  }
  return take;
}

void Receiver::Tick(Clock::time_point now) {
  const auto quiet = now - lastByte_;
  if (inScreen_ && quiet > stallLimit_) {
    listener_.OnScreenShort(image_.size());
    EndScreen();
  }
  if (!pending_.empty() && quiet > partialLimit_) {
    listener_.OnPacket("unknown " + HexBytes(pending_.data(), pending_.size()) +
                       " (incomplete packet)");
    pending_.clear();
    // Dropping a partial packet breaks off the settings report, as any packet that is not a state
    // command does.
    report_.Break();
  }
}

void Receiver::LineClosed() {
  if (inScreen_) {
    listener_.OnScreenShort(image_.size());
    EndScreen();
  }
}

void Receiver::EndScreen() {
  inScreen_ = false;
  image_.clear();
}

void Receiver::DecodePacket(uint8_t b0, uint8_t b1, uint8_t b2) {
  const bool screenHeader = b0 == CommandMarker && b1 == cmdScreen && b2 == 0xFF;
  // A header that is neither expected nor accepted falls through and is printed as unknown with a
  // note. An accepted, unrequested answer uses up no request.
  if (screenHeader && (expectedScreens_ > 0 || acceptUnrequested_)) {
    if (expectedScreens_ > 0) --expectedScreens_;
    report_.Break();
    inScreen_ = true;
    image_.clear();
    image_.reserve(ScreenImageSize);
    listener_.OnScreenProgress(0);
    return;
  }
  // Valid state commands skip Break, so consecutive ones can build a settings report.
  if (b0 == CommandMarker && DecodeStateCommand(b1, b2)) return;
  report_.Break();
  if (b0 == CommandMarker && b1 == cmdGetSettings) {
    listener_.OnPacket("get-settings");
    return;
  }
  const uint8_t packet[] = {b0, b1, b2};
  std::string line = "unknown " + HexBytes(packet, sizeof packet);
  if (screenHeader) line += " (a screen answer that was not asked for)";
  listener_.OnPacket(line);
}

// Prints a state command with a valid argument and passes it on to the settings report.
bool Receiver::DecodeStateCommand(uint8_t code, uint8_t argument) {
  // An argument of 2 or more makes the packet unknown.
  if (argument > 1) return false;
  const bool one = argument == 1;
  std::string line;
  switch (code) {
    case cmdOrientation:
      line = std::string("orientation ") + (one ? "portrait" : "landscape");
      break;
    case cmdMouseDown:
      line = std::string("mouse-down ") + OnOff(one);
      break;
    case cmdFullScreen:
      line = std::string("full-screen ") + OnOff(one);
      break;
    case cmdHideWindow:
      line = std::string("window ") + (one ? "hidden" : "shown");
      break;
    case cmdRelative:
      // Relative is inverted: argument 0 means on.
      line = std::string("relative ") + OnOff(!one);  // on is 0
      break;
    case cmdMapFn:
      line = std::string("map-fn ") + OnOff(one);
      break;
    case cmdKeyboard:
      line = std::string("keyboard ") + OnOff(one);
      break;
    default:
      return false;
  }
  listener_.OnPacket(line);
  // The order is the packet's line, the state callback, then the report if this packet completed
  // one.
  listener_.OnStateCommand(code, argument);
  if (const auto settings = report_.Take(code, argument)) listener_.OnSettingsReport(*settings);
  return true;
}

}  // namespace handheld

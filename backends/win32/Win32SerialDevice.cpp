#include "backends/win32/Win32SerialDevice.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>

#include "backends/win32/Win32.h"

namespace {

using Clock = std::chrono::steady_clock;

// ERROR_TIMEOUT: Wine ends an overlapped read whose interval or total timeout passed with this
// code and the bytes that came, where Windows reports success.
bool IsTimeout(DWORD error) {
  return error == ERROR_TIMEOUT || error == WAIT_TIMEOUT;
}

// A failed read or write, marked when the error means that the device has gone.
TIoResult Failed(DWORD error, uint32_t count = 0) {
  return {false, count, static_cast<int>(error), Win32DeviceGone(error)};
}

void CloseIfValid(HANDLE handle) {
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
}

}  // namespace

struct TWin32SerialDevice::TState {
  HANDLE port = INVALID_HANDLE_VALUE;
  OVERLAPPED readOverlapped{};
  OVERLAPPED writeOverlapped{};
  HANDLE stopEvent = nullptr;
  HANDLE purgeEvent = nullptr;
  TCommTimeouts timeouts;  // what the link asked for
  COMMTIMEOUTS applied{};  // what the driver holds now
  bool appliedKnown = false;

  ~TState() {
    CloseIfValid(port);
    CloseIfValid(writeOverlapped.hEvent);
    CloseIfValid(readOverlapped.hEvent);
    CloseIfValid(stopEvent);
    CloseIfValid(purgeEvent);
  }

  // Sets the driver's read timeouts unless it holds them already; the write timeouts stay.
  bool ApplyReadTimeouts(DWORD interval, DWORD multiplier, DWORD constant) {
    if (appliedKnown && applied.ReadIntervalTimeout == interval &&
        applied.ReadTotalTimeoutMultiplier == multiplier &&
        applied.ReadTotalTimeoutConstant == constant) {
      return true;
    }
    COMMTIMEOUTS t = applied;
    t.ReadIntervalTimeout = interval;
    t.ReadTotalTimeoutMultiplier = multiplier;
    t.ReadTotalTimeoutConstant = constant;
    if (!::SetCommTimeouts(port, &t)) return false;
    applied = t;
    appliedKnown = true;
    return true;
  }
};

std::unique_ptr<TWin32SerialDevice> TWin32SerialDevice::Open(const std::string& name,
                                                             uint32_t* lastError) {
  auto state = std::make_unique<TState>();
  state->port = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OVERLAPPED, nullptr);
  if (state->port == INVALID_HANDLE_VALUE) {
    if (lastError != nullptr) *lastError = GetLastError();
    return nullptr;
  }
  state->readOverlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  state->writeOverlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  state->stopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  state->purgeEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!state->readOverlapped.hEvent || !state->writeOverlapped.hEvent || !state->stopEvent ||
      !state->purgeEvent) {
    if (lastError != nullptr) *lastError = GetLastError();
    return nullptr;
  }
  COMMTIMEOUTS current{};
  if (::GetCommTimeouts(state->port, &current)) {
    state->applied = current;
    state->appliedKnown = true;
  }
  return std::unique_ptr<TWin32SerialDevice>(new TWin32SerialDevice(std::move(state)));
}

TWin32SerialDevice::TWin32SerialDevice(std::unique_ptr<TState> state) : state_(std::move(state)) {}

TWin32SerialDevice::~TWin32SerialDevice() {
  // A peer that holds the line would hold the close until the driver's output queue has gone: the
  // line gets half a second to send what it holds, and what is still queued then is dropped.
  const auto deadline = Clock::now() + std::chrono::milliseconds(500);
  for (;;) {
    COMSTAT status{};
    DWORD errors = 0;
    // A device that cannot tell (Wine's pseudo-terminals) counts as empty.
    if (!ClearCommError(state_->port, &errors, &status) || status.cbOutQue == 0) break;
    if (Clock::now() >= deadline) break;
    Sleep(5);
  }
  PurgeComm(state_->port, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
}

bool TWin32SerialDevice::GetCommState(TCommState& state) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!::GetCommState(state_->port, &dcb)) return false;
  state.BaudRate = dcb.BaudRate;
  state.ByteSize = dcb.ByteSize;
  state.Parity = dcb.Parity;
  state.StopBits = dcb.StopBits;
  return true;
}

bool TWin32SerialDevice::SetCommState(const TCommState& state) {
  // Only the four line settings change; flow control, modem lines and the special characters keep
  // what the port had.
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!::GetCommState(state_->port, &dcb)) return false;
  dcb.BaudRate = state.BaudRate;
  dcb.ByteSize = state.ByteSize;
  dcb.Parity = state.Parity;
  dcb.StopBits = state.StopBits;
  return ::SetCommState(state_->port, &dcb) != FALSE;
}

bool TWin32SerialDevice::GetCommTimeouts(TCommTimeouts& timeouts) {
  COMMTIMEOUTS t{};
  if (!::GetCommTimeouts(state_->port, &t)) return false;
  timeouts = state_->timeouts;
  timeouts.WriteTotalTimeoutMultiplier = t.WriteTotalTimeoutMultiplier;
  timeouts.WriteTotalTimeoutConstant = t.WriteTotalTimeoutConstant;
  return true;
}

bool TWin32SerialDevice::SetCommTimeouts(const TCommTimeouts& timeouts) {
  // The read timeouts are the device's to apply per read (see Read); the write timeouts go to the
  // driver as they are.
  COMMTIMEOUTS t = state_->applied;
  t.WriteTotalTimeoutMultiplier = timeouts.WriteTotalTimeoutMultiplier;
  t.WriteTotalTimeoutConstant = timeouts.WriteTotalTimeoutConstant;
  if (!::SetCommTimeouts(state_->port, &t)) return false;
  state_->applied = t;
  state_->appliedKnown = true;
  state_->timeouts = timeouts;
  return true;
}

bool TWin32SerialDevice::SetupComm(uint32_t inQueue, uint32_t outQueue) {
  return ::SetupComm(state_->port, inQueue, outQueue) != FALSE;
}

TIoResult TWin32SerialDevice::ReadPending(uint8_t* buffer, uint32_t count, uint32_t waitMs,
                                          bool& interrupted) {
  TState& s = *state_;
  ResetEvent(s.readOverlapped.hEvent);
  DWORD n = 0;
  if (ReadFile(s.port, buffer, count, &n, &s.readOverlapped)) return {true, n, 0};
  const DWORD error = GetLastError();
  if (error != ERROR_IO_PENDING) {
    if (IsTimeout(error)) return {true, n, 0};
    return Failed(error);
  }
  const HANDLE events[] = {s.readOverlapped.hEvent, s.stopEvent, s.purgeEvent};
  const DWORD which = WaitForMultipleObjects(3, events, FALSE, waitMs);
  const bool timedOut = which == WAIT_TIMEOUT;
  if (which != WAIT_OBJECT_0) {
    // A stop, a purge or the end of the wait: the read goes, and what it had taken (a byte that
    // came just before the cancel) is handed over.
    interrupted = interrupted || !timedOut;
    CancelIo(s.port);
  }
  if (!GetOverlappedResult(s.port, &s.readOverlapped, &n, TRUE)) {
    const DWORD failed = GetLastError();
    if (failed == ERROR_OPERATION_ABORTED && (interrupted || timedOut)) return {true, n, 0};
    if (IsTimeout(failed)) return {true, n, 0};
    // An abort that neither a stop, a purge nor the end of the wait caused: the driver's own.
    return Failed(failed);
  }
  return {true, n, 0};
}

TIoResult TWin32SerialDevice::ReadOnce(uint8_t* buffer, uint32_t count, uint32_t waitMs,
                                       bool& interrupted) {
  interrupted = false;
  // One byte: the read that waits. It either has its byte or not, also when it is cancelled.
  TIoResult first = ReadPending(buffer, 1, waitMs, interrupted);
  if (!first.ok || first.count == 0 || count == 1 || interrupted) return first;
  // Then what the driver holds already, up to the count: a read that is complete at once.
  COMSTAT status{};
  DWORD errors = 0;
  if (!ClearCommError(state_->port, &errors, &status) || status.cbInQue == 0) return first;
  const uint32_t queued = std::min<uint32_t>(status.cbInQue, count - 1);
  const TIoResult rest = ReadPending(buffer + 1, queued, waitMs, interrupted);
  // An error after the first byte hands over the byte; the error shows again on the next read.
  if (rest.ok) first.count += rest.count;
  return first;
}

TIoResult TWin32SerialDevice::Read(uint8_t* buffer, uint32_t count) {
  TState& s = *state_;
  // A purge ends the read that is pending when it comes, not the ones after it.
  ResetEvent(s.purgeEvent);
  if (WaitForSingleObject(s.stopEvent, 0) == WAIT_OBJECT_0) return {true, 0, 0};
  if (count == 0) {
    const HANDLE events[] = {s.stopEvent, s.purgeEvent};
    WaitForMultipleObjects(2, events, FALSE, INFINITE);
    return {true, 0, 0};
  }
  // Every read the driver sees waits for all its bytes, without a time limit of its own.
  if (!s.ApplyReadTimeouts(0, 0, 0)) return Failed(GetLastError());

  // The first byte, without a time limit, then every byte that is there with it.
  bool interrupted = false;
  const TIoResult first = ReadOnce(buffer, count, INFINITE, interrupted);
  if (!first.ok) return first;
  uint32_t got = first.count;
  // A read without a limit that the driver ends without a byte: the device has gone.
  if (got == 0 && !interrupted) return Failed(ERROR_BROKEN_PIPE);
  if (got == count || interrupted) return {true, got, 0};

  // The rest under the link's timeouts, counted from the first byte: each further byte waited for
  // no longer than what is left of the interval and the total.
  const TCommTimeouts& t = s.timeouts;
  const auto firstByte = Clock::now();
  const auto total = std::chrono::milliseconds(uint64_t{count} * t.ReadTotalTimeoutMultiplier +
                                               t.ReadTotalTimeoutConstant);
  const auto interval = std::chrono::milliseconds(t.ReadIntervalTimeout);
  auto lastByte = firstByte;
  while (got < count) {
    // A limit of 0 is no such limit, as for the driver.
    std::optional<Clock::time_point> deadline;
    if (total.count() > 0) deadline = firstByte + total;
    if (interval.count() > 0 && (!deadline || lastByte + interval < *deadline)) {
      deadline = lastByte + interval;
    }
    DWORD limitMs = INFINITE;
    if (deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
      if (left.count() <= 0) break;
      limitMs = static_cast<DWORD>(left.count());
    }
    const TIoResult more = ReadOnce(buffer + got, count - got, limitMs, interrupted);
    // An error after bytes hands over the bytes; the error shows again on the next read.
    if (!more.ok) break;
    got += more.count;
    if (more.count == 0 || interrupted) break;
    lastByte = Clock::now();
  }
  return {true, got, 0};
}

void TWin32SerialDevice::SignalReadEvent() {
  SetEvent(state_->stopEvent);
}

TIoResult TWin32SerialDevice::Write(const uint8_t* buffer, uint32_t count, const TWriteWait& wait) {
  TState& s = *state_;
  uint32_t done = 0;
  while (done < count) {
    ResetEvent(s.writeOverlapped.hEvent);
    DWORD n = 0;
    if (!WriteFile(s.port, buffer + done, count - done, &n, &s.writeOverlapped)) {
      const DWORD error = GetLastError();
      if (error != ERROR_IO_PENDING) return Failed(error, done);
      const DWORD slice = wait ? static_cast<DWORD>(WriteWaitSlice.count()) : INFINITE;
      bool cancelled = false;
      while (WaitForSingleObject(s.writeOverlapped.hEvent, slice) == WAIT_TIMEOUT) {
        if (!wait()) {
          // Only this thread's I/O on the port is cancelled: the reader's read goes on.
          CancelIo(s.port);
          cancelled = true;
          break;
        }
      }
      if (!GetOverlappedResult(s.port, &s.writeOverlapped, &n, TRUE)) {
        if (cancelled) return {false, done + n, ERROR_OPERATION_ABORTED};
        return Failed(GetLastError(), done + n);
      }
      if (cancelled && done + n < count) return {false, done + n, ERROR_OPERATION_ABORTED};
    }
    // The port's own write timeouts passed without taking a byte.
    if (n == 0) return {false, done, ERROR_TIMEOUT};
    done += n;
  }
  return {true, done, 0};
}

void TWin32SerialDevice::Purge() {
  PurgeComm(state_->port, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
  SetEvent(state_->purgeEvent);
}

TOpenFailure Win32OpenFailure(uint32_t error) {
  using TReason = TOpenFailure::TReason;
  TOpenFailure failure;
  switch (error) {
    case ERROR_SUCCESS:
      return failure;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      failure.reason = TReason::Missing;
      return failure;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      failure.reason = TReason::Busy;
      return failure;
    default:
      break;
  }
  failure.reason = TReason::Other;
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
      reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string words = length != 0 && text != nullptr ? Narrow(std::wstring(text, length)) : "";
  if (text != nullptr) LocalFree(text);
  // The system's sentence without its line end and full stop; the band adds its own.
  while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ' ||
                            words.back() == '.')) {
    words.pop_back();
  }
  failure.detail = (words.empty() ? "error" : words) + " (" + std::to_string(error) + ")";
  return failure;
}

bool Win32DeviceGone(uint32_t error) {
  switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_BAD_COMMAND:
    case ERROR_GEN_FAILURE:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_OPERATION_ABORTED:
    case ERROR_BROKEN_PIPE:
    case ERROR_NOT_READY:  // Wine, writing to a pseudo-terminal whose other end has gone
      return true;
    default:
      return false;
  }
}

void TWin32SerialPortFactory::SetDeviceMapping(TDeviceMapping mapping) {
  mapping_ = std::move(mapping);
}

std::unique_ptr<ISerialDevice> TWin32SerialPortFactory::Open(uint32_t port) {
  TOpenFailure failure;
  return TryOpen(port, failure);
}

std::unique_ptr<ISerialDevice> TWin32SerialPortFactory::TryOpen(uint32_t port,
                                                                TOpenFailure& failure) {
  failure = {};
  const std::string name = DeviceName(port);
  if (name.empty()) {
    failure.reason = TOpenFailure::TReason::Missing;
    return nullptr;
  }
  uint32_t error = 0;
  auto device = TWin32SerialDevice::Open(FileNameOf(name), &error);
  if (!device) failure = Win32OpenFailure(error);
  return device;
}

std::string TWin32SerialPortFactory::DeviceName(uint32_t port) {
  if (!mapping_) return "COM" + std::to_string(port);
  // The mapping comes from the user's settings: a failure means that the port is unknown.
  try {
    return mapping_(port);
  } catch (const std::exception&) {
    return "";
  }
}

std::string TWin32SerialPortFactory::FileName(uint32_t port) {
  return FileNameOf("COM" + std::to_string(port));
}

std::string TWin32SerialPortFactory::FileNameOf(const std::string& name) {
  if (name.size() >= 5 && (name[0] == 'C' || name[0] == 'c') &&
      (name[1] == 'O' || name[1] == 'o') && (name[2] == 'M' || name[2] == 'm') &&
      name.find_first_not_of("0123456789", 3) == std::string::npos) {
    return "\\\\.\\" + name;
  }
  return name;
}

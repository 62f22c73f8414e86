#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/SerialDevice.h"

// A serial port of Windows, opened exclusively with overlapped I/O: one OVERLAPPED record and
// manual-reset event for reads, one for writes, so that a read and a write are outstanding on the
// one handle at the same time.
//
// A read waits for its first byte without a time limit, and the interval and total timeouts of
// the link count from that byte; the device measures them itself. The driver only ever sees reads
// that wait for all their bytes with no timeouts of its own: a one-byte read that waits (cancelled
// when its time is up, so it has its byte or not), then a read of exactly the bytes the driver
// says it holds (ClearCommError), which is complete at once. No other read mode behaves alike on
// Windows and under Wine: Wine neither ends a read with ReadIntervalTimeout and
// ReadTotalTimeoutMultiplier MAXDWORD when bytes are there nor at its constant, and keeps a
// read with only ReadIntervalTimeout MAXDWORD pending while nothing is there. An idle line costs
// nothing: the one-byte read sleeps in the driver. The wait is on three events: the read's own, the
// stop event (set by SignalReadEvent and never reset, so every later read ends too) and the purge
// event (set by Purge, ending the read pending then; PurgeComm under Wine leaves a pending read
// pending). A read without a limit that the driver ends without a byte means that the device has
// gone: an error, never a run of empty reads.
//
// A write waits for its completion without a limit when no wait callback is given, otherwise in
// slices of WriteWaitSlice, asking the callback between them; a callback that says stop cancels
// the write (CancelIo) and the write ends with ERROR_OPERATION_ABORTED (995).
class TWin32SerialDevice : public ISerialDevice {
 public:
  // The name as CreateFileA takes it: "COM2", or "\\.\COM12" for ports from 10 on. Null when the
  // port does not exist, another program holds it, or an event cannot be made; lastError then
  // holds the system's code.
  static std::unique_ptr<TWin32SerialDevice> Open(const std::string& name,
                                                  uint32_t* lastError = nullptr);
  ~TWin32SerialDevice() override;

  TWin32SerialDevice(const TWin32SerialDevice&) = delete;
  TWin32SerialDevice& operator=(const TWin32SerialDevice&) = delete;

  bool GetCommState(TCommState& state) override;
  bool SetCommState(const TCommState& state) override;
  bool GetCommTimeouts(TCommTimeouts& timeouts) override;
  bool SetCommTimeouts(const TCommTimeouts& timeouts) override;
  bool SetupComm(uint32_t inQueue, uint32_t outQueue) override;

  TIoResult Read(uint8_t* buffer, uint32_t count) override;
  void SignalReadEvent() override;
  using ISerialDevice::Write;
  TIoResult Write(const uint8_t* buffer, uint32_t count, const TWriteWait& wait) override;
  void Purge() override;

 private:
  struct TState;
  explicit TWin32SerialDevice(std::unique_ptr<TState> state);

  // Reads that end as soon as any byte is there, with every byte that is there up to count, on the
  // stop or purge event (interrupted), or after waitMs (INFINITE for no limit).
  TIoResult ReadOnce(uint8_t* buffer, uint32_t count, uint32_t waitMs, bool& interrupted);
  // One overlapped read of count bytes, waited for as ReadOnce says and cancelled at its end.
  TIoResult ReadPending(uint8_t* buffer, uint32_t count, uint32_t waitMs, bool& interrupted);

  std::unique_ptr<TState> state_;
};

// Why CreateFile refused a COM port, from its error code: a port that does not exist is missing;
// one that another program holds says access denied (COM ports open exclusively) or a sharing
// violation; any other code is told in the system's words.
TOpenFailure Win32OpenFailure(uint32_t error);

// Whether a read or write error means that the device went away (the adapter unplugged, the line
// hung up). ERROR_OPERATION_ABORTED counts only when the device did not abort the call itself.
bool Win32DeviceGone(uint32_t error);

// The ports "COM1", "COM2", ... of Windows. A port number stands for the device the mapping names
// ("COM7", or "\\.\COM12"); without a mapping port n is "COM<n>".
class TWin32SerialPortFactory : public ISerialPortFactory {
 public:
  using TDeviceMapping = std::function<std::string(uint32_t port)>;
  void SetDeviceMapping(TDeviceMapping mapping);

  std::unique_ptr<ISerialDevice> Open(uint32_t port) override;
  std::unique_ptr<ISerialDevice> TryOpen(uint32_t port, TOpenFailure& failure) override;
  // "COM2", the name Windows shows the port by (or what the mapping makes it stand for).
  std::string DeviceName(uint32_t port) override;
  // The name CreateFileA is given: "COM<n>", with the device-namespace prefix from COM10 on.
  static std::string FileName(uint32_t port);
  // The same for a device name: "COM12" → "\\.\COM12"; other names as they are.
  static std::string FileNameOf(const std::string& name);

 private:
  TDeviceMapping mapping_;
};

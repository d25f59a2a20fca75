// The MIDI output the program talks to: opened by device name, fed one message at a time, closed.
// It is linked into the program; the outputs themselves come from the sound module, loaded at the
// first open (on the opening thread, during start-up).
#pragma once

#include <cstdint>

extern "C" {

// A handle naming one open output, or 0 when no output of that name could be opened.
std::uint32_t MIDIOut_OpenA(const char* device_name);

// Sends the one MIDI message that message[0] begins, whatever length says beyond it.
// 0 when it was delivered; an error value for handle 0, an unknown handle, a malformed message or
// an output that has gone (said once on stderr; the handle stays valid and silent).
std::int32_t MIDIOut_PutMIDIMessage(std::uint32_t handle, const unsigned char* message,
                                    std::int32_t length);

// Silences every channel and releases the output. An error value for handle 0 or an unknown one.
std::int32_t MIDIOut_Close(std::uint32_t handle);

}  // extern "C"

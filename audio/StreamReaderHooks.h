#pragma once
#include <cstdint>

class CIcecast;

// How the MPEG source reaches the HTTP stream reader, which lives above the
// audio engine: the streaming library installs these at start-up. Without
// them an "http" name cannot be opened. Every function may be called on any
// thread that owns the MPEG source (the opener, then the mixing thread).
struct StreamReaderHooks
{
    // Makes a reader for the address and starts its transfer; null when none
    // can be made. A transfer that cannot start still gives a reader, whose
    // reads then deliver nothing.
    CIcecast* (*create)(const char* url);
    // Waits until n bytes are buffered and copies them; 0 when the stream
    // is not running, is being stopped or has starved.
    uint32_t (*read)(CIcecast* stream, void* buffer, uint32_t n);
    // The last read gave up for want of data.
    bool (*isLost)(CIcecast* stream);
    // Stops the transfer and deletes the reader.
    void (*destroy)(CIcecast* stream);
};

// Installed once before any MPEG source opens a stream (null removes them).
void SetStreamReaderHooks(const StreamReaderHooks* hooks);
const StreamReaderHooks* GetStreamReaderHooks();

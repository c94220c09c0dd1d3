#pragma once
#include "support/Process.h"

#include <string>

// A private PulseAudio server with one null sink, its only sink and so the
// default one, and a recorder on the sink's monitor: what a program plays
// on "the default audio output" ends up in a WAVE file. Server and recorder
// are children of the test process and die with it.
//   PulseNullSink pulse(dir.File("pulse"));
//   ASSERT_TRUE(pulse.Start(&error)) << error;
//   env["PULSE_SERVER"] = pulse.Server();
//   ASSERT_TRUE(pulse.StartRecording(dir.File("heard.wav")));
//   ... ; pulse.StopRecording();  // the file is complete now
class PulseNullSink
{
public:
    // folder: where the server keeps its socket and runtime files.
    explicit PulseNullSink(std::string folder);
    ~PulseNullSink();
    PulseNullSink(const PulseNullSink&) = delete;
    PulseNullSink& operator=(const PulseNullSink&) = delete;

    // pulseaudio, pactl and parecord are installed.
    static bool Available();

    // Starts the server and waits until it answers; false with a reason
    // when it does not within a generous time.
    bool Start(std::string* error);
    // The value of PULSE_SERVER that reaches it.
    const std::string& Server() const { return m_server; }
    // Records the sink's monitor, 44.1 kHz stereo 16-bit, into wavPath;
    // returns once the recorder is connected (false when it never is).
    bool StartRecording(const std::string& wavPath);
    // Ends the recording and waits for the recorder to finish its file.
    void StopRecording();
    void Stop();

private:
    // Output of pactl with these arguments on this server.
    std::string Pactl(const std::string& args) const;

    std::string m_folder;
    std::string m_server;
    ChildProcess m_pulseaudio;
    ChildProcess m_parecord;
};

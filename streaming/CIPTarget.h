#pragma once
#include "core/CPerfCounter.h"
#include "platform/Sync.h"
#include "platform/WaveFormat.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <netinet/in.h>
#include <vector>

class CFIFOCache;

// The 12-byte RTP header (version 2, payload type 11: L16 mono) of the
// sender's packets. The sequence number and timestamp are kept in host order
// and written big-endian into each packet.
class CRTP
{
public:
    CRTP() = default;
    virtual ~CRTP() = default;

    static constexpr uint32_t kHeaderBytes = 12;

    // Writes the header into out (12 bytes).
    void Write(uint8_t* out) const;

    uint16_t m_wSequence = 0;
    uint32_t m_dwTimestamp = 0;
    uint32_t m_dwSsrc = 0;
};

// Packet forms of the sender.
enum IPOutputMode : int32_t
{
    IPOutputRtp = 0,         // RTP header, big-endian samples
    IPOutputRtpWithRate = 1, // RTP header, 16-bit rate field, little-endian samples
    IPOutputRateOnly = 2,    // 16-bit rate field, little-endian samples
};

// Sends a live 16-bit stereo PCM feed as mono 16-bit PCM in one UDP datagram
// every 10 ms, to one IPv4 destination (unicast or multicast). Its own timer
// thread paces the packets; a drift of the timer is made up by a second
// packet in a tick at the measured interval.
//
// Threads: the owner calls SetTarget, Start, Write, SetTestTone, GetStats and
// Stop; the timer thread runs the ticks. Both take m_cs briefly; the timer
// thread never holds it while it waits.
class CIPTarget
{
public:
    static constexpr uint32_t kRingBytes = 32768;
    static constexpr uint32_t kPeriodMs = 10;
    static constexpr double kToneEverySeconds = 5.0;

    CIPTarget();
    virtual ~CIPTarget();
    CIPTarget(const CIPTarget&) = delete;
    CIPTarget& operator=(const CIPTarget&) = delete;

    // Stored for the next Start. Addresses are dotted IPv4 texts.
    void SetTarget(int32_t mode, const char* destAddress, uint16_t port, const char* localAddress);
    // Sets up buffers, header, socket and the timer thread for a feed of that
    // format: 16-bit stereo PCM only. False for any other format, a
    // destination that is not an IPv4 address, a multicast destination
    // without a valid local address to bind to, or a socket that cannot be
    // made. A rate other than 44100 Hz is sent in form 1.
    [[nodiscard]] bool Start(const PCMWAVEFORMAT* format);
    // Appends feed bytes whole, or drops them when they do not fit. True.
    bool Write(const void* data, uint32_t bytes);
    // Ends the thread, closes the socket, frees the buffers. The sequence
    // number and timestamp go on at the next Start.
    void Stop();
    void SetTestTone(bool on);
    // The statistics text; false for a null out. out must hold 512 bytes.
    bool GetStats(char* out);

    bool IsStarted() const { return m_bStarted; }
    int32_t GetMode() const { return m_nMode; }
    // The address the socket is bound to (0.0.0.0 port 0 before any bind).
    bool GetSocketName(sockaddr_in* out) const;

private:
    void TimerThread();
    void SendTick();
    // Reads one input block from the ring and sends it; false when the ring
    // holds less than a block (nothing sent). Under m_cs.
    void SendPacket();
    void Release();

    CriticalSection m_cs;

    // set by SetTarget and Start, read by the timer thread under m_cs
    int32_t m_nMode = IPOutputRtp;
    char m_szDestAddress[16] = {};
    uint16_t m_wPort = 0;
    char m_szLocalAddress[16] = {};
    sockaddr_in m_DestAddr{};
    sockaddr_in m_LocalAddr{};
    PCMWAVEFORMAT m_Format{};
    bool m_bSwap = true;
    uint32_t m_dwPayloadBytes = 0;
    uint32_t m_dwInputBlockBytes = 0;
    uint32_t m_dwHeaderBytes = 0;
    std::vector<uint8_t> m_InputBlock;
    std::vector<uint8_t> m_Packet;
    int m_nSocket = -1;
    bool m_bStarted = false;

    // guarded by m_cs
    CRTP m_Header;
    std::unique_ptr<CFIFOCache> m_pRing;
    bool m_bTestTone = true;
    std::chrono::steady_clock::time_point m_LastTone;

    // timer thread, read by GetStats under m_cs
    CPerfCounter m_Stopwatch;
    double m_fAveragePeriodMs = 0.0;
    double m_fLastPeriodMs = 0.0;
    double m_fCatchUpInterval = 0.0;
    uint32_t m_dwTicks = 0;         // timer ticks since the thread began
    uint32_t m_dwPacketsSent = 0;   // datagrams the network took
    uint32_t m_dwFailedSends = 0;   // datagrams it refused
    uint32_t m_dwLastCatchUpTick = 0;
    double m_fLastElapsedMs = 0.0;

    CThread m_Thread;
    std::atomic<bool> m_bStop{false};
};

// True for a dotted IPv4 address from 224.0.0.0 to 239.255.255.255.
bool IsMulticastAddress(const char* text);
// The IPv4 address of a dotted text (inet_pton: four numbers of 0 to 255);
// false, address untouched, for anything else.
bool ParseIPv4Address(const char* text, sockaddr_in* address);
// bytes / 2 samples of a 1002 Hz sine (one period every 44 samples at
// 44100 Hz) at full scale, little-endian, or big-endian with swap.
void WriteTestTone(uint8_t* buffer, int bytes, bool swap);

// One network interface with an IPv4 address.
struct NetworkAdapter
{
    char Description[132]; // the interface's name
    char Address[16];      // its first IPv4 address, dotted
};
// Empties list, then appends every interface that has an IPv4 address, in
// the system's order. False when the interfaces cannot be listed.
bool ListNetworkAdapters(std::vector<NetworkAdapter>* list);

/*
 * Streams 16-bit stereo PCM as mono UDP packets, one per 10 ms tick, behind an RTP header, a
 * sample-rate field or both. Write puts the audio in a ring; the timer thread takes one block per
 * packet from it in SendPacket, mixes it down and sends it. SetTarget comes before Start, which
 * fixes the format, sizes the buffers and opens the socket; Stop ends the thread before it frees
 * them. The ring, buffers, packet header and statistics are shared under m_cs, while m_bStop is
 * set without it so that a stop can reach the running thread.
 */
#include "streaming/CIPTarget.h"

#include "audio/AudioFormat.h"
#include "audio/CFIFOCache.h"
#include "platform/Clock.h"
#include "platform/Paths.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

void PutLe16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v & 0xFF);
    p[1] = uint8_t(v >> 8);
}

void PutBe16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v & 0xFF);
}

void PutBe32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// Keeps tv_nsec below one second, as clock_nanosleep requires: 995 ms plus 10 ms becomes 5 ms of
// the next second. Only for ms of 0 or more, since nothing borrows from tv_sec.
timespec AddMs(timespec t, long ms)
{
    t.tv_nsec += ms * 1000000L;
    while (t.tv_nsec >= 1000000000L) {
        t.tv_nsec -= 1000000000L;
        ++t.tv_sec;
    }
    return t;
}

bool Before(const timespec& a, const timespec& b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

} // namespace

// Fills 12 bytes of out, the multi-byte fields in network order. It advances nothing: SendPacket
// moves the sequence and timestamp on once the packet has gone.
void CRTP::Write(uint8_t* out) const
{
    out[0] = 0x80; // version 2, no padding, no extension, no contributing source
    out[1] = 0x0B; // marker 0, payload type 11
    PutBe16(out + 2, m_wSequence);
    PutBe32(out + 4, m_dwTimestamp);
    PutBe32(out + 8, m_dwSsrc);
}

// Accepts dotted decimal only, no host names. On failure address is left as it was, and the port
// is never touched, so callers set it themselves.
bool ParseIPv4Address(const char* text, sockaddr_in* address)
{
    in_addr a{};
    if (!text || !address || inet_pton(AF_INET, text, &a) != 1) {
        return false;
    }
    address->sin_family = AF_INET;
    address->sin_addr = a;
    return true;
}

bool IsMulticastAddress(const char* text)
{
    sockaddr_in a{};
    if (!ParseIPv4Address(text, &a)) {
        return false;
    }
    // s_addr is in network order; without ntohl the shift would pick the last byte of the address
    // on a little-endian machine.
    const uint32_t first = ntohl(a.sin_addr.s_addr) >> 24;
    return first >= 224 && first <= 239;
}

// The phase restarts at 0 on each call and gains about 0.1428 radian per sample, so a full cycle
// takes 44 samples. An odd last byte is left unwritten.
void WriteTestTone(uint8_t* buffer, int bytes, bool swap)
{
    if (!buffer || bytes < 2) {
        return;
    }
    float phase = 0.0f;
    for (int i = 0; i < bytes / 2; ++i) {
        const auto s = uint16_t(int16_t(std::sin(phase) * 32767.0f));
        if (swap) {
            PutBe16(buffer + 2 * i, s);
        } else {
            PutLe16(buffer + 2 * i, s);
        }
        phase += 0.14279966f;
    }
}

bool ListNetworkAdapters(std::vector<NetworkAdapter>* list)
{
    if (!list) {
        return false;
    }
    // Cleared before the query, so a failure leaves an empty list and not the previous one.
    list->clear();
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0) {
        return false;
    }
    for (const ifaddrs* i = all; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !i->ifa_name) {
            continue;
        }
        bool known = false;
        for (const NetworkAdapter& a : *list) {
            known = known || std::strcmp(a.Description, i->ifa_name) == 0;
        }
        if (known) {
            continue; // its first address only
        }
        NetworkAdapter a{};
        CopyText(a.Description, sizeof a.Description, i->ifa_name);
        const auto* in = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
        inet_ntop(AF_INET, &in->sin_addr, a.Address, sizeof a.Address);
        list->push_back(a);
    }
    freeifaddrs(all);
    return true;
}

CIPTarget::CIPTarget() : m_pRing(std::make_unique<CFIFOCache>(int32_t(kRingBytes))) {}

CIPTarget::~CIPTarget()
{
    Stop();
}

// The addresses and port are only stored here; Start parses them, so a bad address shows up as a
// failed Start.
void CIPTarget::SetTarget(int32_t mode, const char* destAddress, uint16_t port, const char* localAddress)
{
    std::scoped_lock lock(m_cs);
    m_nMode = mode;
    CopyText(m_szDestAddress, sizeof m_szDestAddress, destAddress ? destAddress : "");
    m_wPort = port;
    CopyText(m_szLocalAddress, sizeof m_szLocalAddress, localAddress ? localAddress : "");
}

bool CIPTarget::Start(const PCMWAVEFORMAT* format)
{
    if (!format || m_bStarted) {
        return false;
    }
    // The mono mix reads two 16-bit samples a frame: any other feed would be
    // sent at the wrong speed.
    if (format->wFormatTag != 1 || format->nChannels != 2 || format->wBitsPerSample != 16 ||
        format->nSamplesPerSec == 0) {
        return false;
    }
    std::scoped_lock lock(m_cs);
    sockaddr_in dest{};
    if (!ParseIPv4Address(m_szDestAddress, &dest)) {
        return false;
    }
    dest.sin_port = htons(m_wPort);
    const bool multicast = IsMulticastAddress(m_szDestAddress);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    // For a unicast destination a missing or invalid local address is accepted, because the socket
    // is then not bound.
    if (!ParseIPv4Address(m_szLocalAddress, &local) && multicast) {
        return false; // a multicast sender binds to its local interface
    }
    local.sin_port = 0;

    m_Format = *format;
    // RTP payload type 11 implies 44100 Hz, so any other rate overrides the chosen mode with the
    // one that also carries the rate. This must come before the switch, which derives the header
    // size and byte order from the mode.
    if (m_Format.nSamplesPerSec != 44100) {
        m_nMode = IPOutputRtpWithRate;
    }
    // One period of mono samples: 44100 Hz gives 441 frames, 882 bytes, and a stereo input block
    // of 1764. The division drops part frames, so 22050 Hz gives 220 frames, not 220.5.
    m_dwPayloadBytes = (m_Format.nSamplesPerSec * kPeriodMs / 1000) * 2;
    m_dwInputBlockBytes = m_Format.nChannels * m_dwPayloadBytes;
    switch (m_nMode) {
    case IPOutputRtp:
        m_dwHeaderBytes = CRTP::kHeaderBytes;
        m_bSwap = true;
        break;
    case IPOutputRtpWithRate:
        m_dwHeaderBytes = CRTP::kHeaderBytes + 2;
        m_bSwap = false;
        break;
    default:
        m_nMode = IPOutputRateOnly;
        m_dwHeaderBytes = 2;
        m_bSwap = false;
        break;
    }
    m_InputBlock.assign(m_dwInputBlockBytes, 0);
    m_Packet.assign(m_dwHeaderBytes + m_dwPayloadBytes, 0);
    // Written once per run: SendPacket rewrites only the RTP header and the payload around it.
    // 48000 is 0xBB80 and goes out as 80 BB.
    const auto rateField = uint16_t(m_Format.nSamplesPerSec & 0xFFFF);
    if (m_nMode == IPOutputRateOnly) {
        PutLe16(m_Packet.data(), rateField);
    } else if (m_nMode == IPOutputRtpWithRate) {
        PutLe16(m_Packet.data() + CRTP::kHeaderBytes, rateField);
    }
    m_DestAddr = dest;
    m_LocalAddr = local;

    m_nSocket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_nSocket < 0) {
        Release();
        return false;
    }
    if (multicast && bind(m_nSocket, reinterpret_cast<const sockaddr*>(&m_LocalAddr), sizeof m_LocalAddr) != 0) {
        Release();
        return false;
    }
    // Must be cleared before the thread starts, or its loop would end at once. The thread's first
    // step takes m_cs, so it waits until Start has returned.
    m_bStop = false;
    m_bStarted = true;
    (void)m_Thread.Start(
        "rtp-timer", [this] { TimerThread(); }, true);
    return true;
}

// Returns true whatever the ring accepted. The ring exists from construction, so audio may be
// written before Start.
bool CIPTarget::Write(const void* data, uint32_t bytes)
{
    std::scoped_lock lock(m_cs);
    (void)m_pRing->Write(data, bytes);
    return true;
}

// Must not be called with m_cs held or from the timer thread: the join would never return. The
// flag is seen only between ticks, so this can last about a period.
void CIPTarget::Stop()
{
    // The thread takes m_cs on every tick: wait for it without the lock.
    m_bStop = true;
    m_Thread.Join();
    std::scoped_lock lock(m_cs);
    m_bStop = false;
    Release();
}

// The caller holds m_cs, and no timer thread may be running. Also undoes a Start that failed at
// the socket or the bind.
void CIPTarget::Release()
{
    if (m_nSocket >= 0) {
        close(m_nSocket);
        m_nSocket = -1;
    }
    m_InputBlock.clear();
    m_InputBlock.shrink_to_fit();
    m_Packet.clear();
    m_Packet.shrink_to_fit();
    m_bStarted = false;
}

void CIPTarget::SetTestTone(bool on)
{
    std::scoped_lock lock(m_cs);
    m_bTestTone = on;
}

// out must hold 512 bytes.
bool CIPTarget::GetStats(char* out)
{
    if (!out) {
        return false;
    }
    std::scoped_lock lock(m_cs);
    FormatText(out, 512,
               "Packets envoyés : %u\r\n"
               "Période instantannée : %3.3f\r\n"
               "Période moyenne : %3.3f\r\n"
               "Rattrape un paquet tous les : %u\r\n"
               "Remplissage FIFO IP : %5d\r\n",
               m_dwPacketsSent, m_fLastPeriodMs, m_fAveragePeriodMs, uint32_t(m_fCatchUpInterval),
               int(m_pRing->GetFill()));
    return true;
}

bool CIPTarget::GetSocketName(sockaddr_in* out) const
{
    if (!out || m_nSocket < 0) {
        return false;
    }
    socklen_t len = sizeof *out;
    return getsockname(m_nSocket, reinterpret_cast<sockaddr*>(out), &len) == 0;
}

void CIPTarget::TimerThread()
{
    {
        std::scoped_lock lock(m_cs);
        // Starting the tone clock here puts the first test tone one full interval after the start.
        // The counters restart with each run, but m_Header does not, so its sequence and timestamp
        // carry on.
        m_LastTone = std::chrono::steady_clock::now();
        m_Stopwatch.Start();
        m_dwTicks = 0;
        m_dwPacketsSent = 0;
        m_dwFailedSends = 0;
        m_dwLastCatchUpTick = 0;
        m_fLastElapsedMs = 0.0;
        m_fAveragePeriodMs = 0.0;
        m_fLastPeriodMs = 0.0;
        m_fCatchUpInterval = 0.0;
    }
    // A periodic timer: first due at once, then every 10 ms. Periods missed
    // while the thread was held up are not made up in a burst; the catch-up
    // packet covers the drift at its measured rate.
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    while (!m_bStop) {
        SendTick();
        next = AddMs(next, long(kPeriodMs));
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        // Skips missed due times but keeps the 10 ms grid: if a tick due at 0 takes 23 ms, the
        // next is due at 30, not 33.
        while (!Before(now, next)) {
            next = AddMs(next, long(kPeriodMs));
        }
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
        }
    }
}

void CIPTarget::SendTick()
{
    int packets = 1;
    {
        std::scoped_lock lock(m_cs);
        const double elapsed = m_Stopwatch.ElapsedMs();
        const uint32_t n = ++m_dwTicks;
        // The first tick comes at once, so n ticks span n - 1 periods and the average passes 10 ms
        // only when the total delay exceeds a whole period.
        m_fAveragePeriodMs = elapsed / double(n);
        m_fLastPeriodMs = elapsed - m_fLastElapsedMs;
        m_fLastElapsedMs = elapsed;
        if (m_fAveragePeriodMs > double(kPeriodMs)) {
            // The number of ticks in which the drift adds up to one packet: an average of 10.25 ms
            // gives 10 / 0.25 = 40, so a second packet goes out on the 41st tick after the last
            // catch-up.
            m_fCatchUpInterval = double(kPeriodMs) / (m_fAveragePeriodMs - double(kPeriodMs));
            if (double(n) > double(uint32_t(m_fCatchUpInterval)) + double(m_dwLastCatchUpTick)) {
                packets = 2;
                m_dwLastCatchUpTick = n;
            }
        }
        SendPacket();
    }
    if (packets == 2 && !m_bStop) {
        // The pause runs without the lock, so Write goes on meanwhile.
        Sleep(5);
        std::scoped_lock lock(m_cs);
        SendPacket();
    }
}

// The caller holds m_cs. Sends one whole block or nothing.
void CIPTarget::SendPacket()
{
    if (m_nSocket < 0 || m_pRing->GetFill() < m_dwInputBlockBytes) {
        return; // an empty tick: nothing sent, nothing counted
    }
    const uint32_t read = m_pRing->Read(m_InputBlock.data(), m_dwInputBlockBytes);
    // Four bytes a frame: two channels of 16 bits, which Start has checked.
    const uint32_t frames = read / 4;
    uint8_t* payload = m_Packet.data() + m_dwHeaderBytes;
    for (uint32_t f = 0; f < frames; ++f) {
        const float left = SampleToFloat(&m_InputBlock[f * 4], 16);
        const float right = SampleToFloat(&m_InputBlock[f * 4 + 2], 16);
        uint8_t sample[2];
        (void)FloatToSample((left + right) * 0.5f, sample, 16);
        if (m_bSwap) {
            payload[2 * f] = sample[1];
            payload[2 * f + 1] = sample[0];
        } else {
            payload[2 * f] = sample[0];
            payload[2 * f + 1] = sample[1];
        }
    }
    // The tone replaces the audio of one packet, already taken from the ring, so the stream's
    // timing does not change. Without audio in the ring this point is not reached and no tone is
    // sent.
    if (m_bTestTone) {
        const auto now = std::chrono::steady_clock::now();
        if (std::chrono::duration<double>(now - m_LastTone).count() >= kToneEverySeconds) {
            WriteTestTone(payload, int(frames * 2), m_bSwap);
            m_LastTone = now;
        }
    }
    if (m_nMode != IPOutputRateOnly) {
        m_Header.Write(m_Packet.data());
    }
    const ssize_t sent = sendto(m_nSocket, m_Packet.data(), m_Packet.size(), MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&m_DestAddr), sizeof m_DestAddr);
    // A failed send loses its audio block but leaves the sequence and timestamp alone, so the next
    // packet reuses them and the receiver sees no gap.
    if (sent != ssize_t(m_Packet.size())) {
        ++m_dwFailedSends;
        return;
    }
    ++m_dwPacketsSent;
    if (m_nMode != IPOutputRateOnly) {
        ++m_Header.m_wSequence;
        m_Header.m_dwTimestamp += frames & 0xFFFFu;
    }
}

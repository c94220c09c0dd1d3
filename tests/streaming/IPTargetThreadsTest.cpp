#include "streaming/CIPTarget.h"

#include "support/Wait.h"
#include "support/WavFile.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The address of a format made in the same expression.
const PCMWAVEFORMAT* ptr(const PCMWAVEFORMAT& format)
{
    return &format;
}

// A UDP socket on loopback that collects what the sender sends.
class UdpReceiver
{
public:
    UdpReceiver()
    {
        m_fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        socklen_t len = sizeof a;
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
    }
    ~UdpReceiver() { close(m_fd); }
    uint16_t Port() const { return m_port; }

    // The next datagram, empty when none comes within timeoutMs.
    std::vector<uint8_t> Receive(int timeoutMs = 5000)
    {
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) != 1) {
            return {};
        }
        std::vector<uint8_t> buf(2048);
        const ssize_t n = recv(m_fd, buf.data(), buf.size(), 0);
        buf.resize(n > 0 ? size_t(n) : 0);
        return buf;
    }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
};

uint16_t Be16(const uint8_t* p)
{
    return uint16_t((p[0] << 8) | p[1]);
}
uint32_t Be32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
int16_t Sample(const uint8_t* p, bool bigEndian)
{
    return int16_t(bigEndian ? (p[0] << 8) | p[1] : (p[1] << 8) | p[0]);
}

// Stereo 16-bit frames whose left and right differ, so that a wrong mix or a
// feed read as mono shows.
std::vector<int16_t> StereoRamp(uint32_t frames, uint32_t first)
{
    std::vector<int16_t> s(frames * 2);
    for (uint32_t f = 0; f < frames; ++f) {
        const int v = int((first + f) % 2000);
        s[2 * f] = int16_t(v * 10);      // left
        s[2 * f + 1] = int16_t(-v * 4);  // right
    }
    return s;
}

// Feeds a sender from a thread of its own, one 10 ms block every 5 ms (the
// blocks that do not fit are dropped), frames counted from 0.
class Feeder
{
public:
    Feeder(CIPTarget* target, uint32_t rateHz) : m_thread([this, target, rateHz] {
        const uint32_t frames = rateHz / 100;
        while (!m_stop) {
            const std::vector<int16_t> block(frames * 2, 0);
            target->Write(block.data(), uint32_t(block.size() * 2));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    })
    {
    }
    ~Feeder()
    {
        m_stop = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

TEST(IPTargetThreads, PacketFormsOnTheWire)
{
    struct Case
    {
        int32_t mode;
        uint32_t rateHz;
        size_t bytes;
        uint32_t headerBytes;
        bool rtp;
        bool bigEndian;
    };
    const Case cases[] = {
        {IPOutputRtp, 44100, 894, 12, true, true},
        {IPOutputRtp, 48000, 974, 14, true, false}, // another rate is sent with its rate field
        {IPOutputRateOnly, 48000, 974, 14, true, false},
        {IPOutputRtpWithRate, 44100, 896, 14, true, false},
        {IPOutputRateOnly, 44100, 884, 2, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode * 100000 + int(c.rateHz));
        UdpReceiver rx;
        CIPTarget tx;
        tx.SetTarget(c.mode, "127.0.0.1", rx.Port(), "127.0.0.1");
        const uint32_t framesPerPacket = c.rateHz / 100;
        const std::vector<int16_t> feed = StereoRamp(framesPerPacket * 3, 0);
        ASSERT_TRUE(tx.Write(feed.data(), uint32_t(feed.size() * 2)));
        ASSERT_TRUE(tx.Start(ptr(MakePcmFormat(c.rateHz, 2, 16))));
        std::vector<std::vector<uint8_t>> packets;
        for (int i = 0; i < 3; ++i) {
            packets.push_back(rx.Receive());
            ASSERT_EQ(packets.back().size(), c.bytes) << i;
        }
        EXPECT_TRUE(rx.Receive(100).empty()); // an empty ring sends nothing
        tx.Stop();
        for (uint32_t i = 0; i < 3; ++i) {
            const std::vector<uint8_t>& p = packets[i];
            if (c.rtp) {
                EXPECT_EQ(p[0], 0x80);
                EXPECT_EQ(p[1], 0x0B);
                EXPECT_EQ(Be16(&p[2]), i);
                EXPECT_EQ(Be32(&p[4]), i * framesPerPacket);
                EXPECT_EQ(Be32(&p[8]), 0u);
            }
            if (c.headerBytes != 12) {
                const uint8_t* rate = &p[c.headerBytes - 2];
                EXPECT_EQ(rate[0] | (rate[1] << 8), int(c.rateHz & 0xFFFF));
            }
            // The payload is the mean of left and right.
            for (uint32_t f = 0; f < framesPerPacket; f += 37) {
                const int left = feed[2 * (i * framesPerPacket + f)];
                const int right = feed[2 * (i * framesPerPacket + f) + 1];
                const int got = Sample(&p[c.headerBytes + 2 * f], c.bigEndian);
                EXPECT_NEAR(got, (left + right) / 2.0, 1.0) << f;
            }
        }
    }
}

TEST(IPTargetThreads, RefusesFeedsAndAddressesItCannotSend)
{
    UdpReceiver rx;
    struct Case
    {
        const char* dest;
        const char* local;
        uint16_t channels, bits;
        bool starts;
    };
    const Case cases[] = {
        {"127.0.0.1", "", 2, 16, true}, // unicast needs no local address
        {"127.0.0.1", "", 1, 16, false}, // mono would go out at double speed
        {"127.0.0.1", "", 2, 8, false},
        {"127.0.0.1", "", 2, 24, false},
        {"300.1.2.3", "", 2, 16, false}, // would wrap to 44.1.2.3
        {"1.2.3", "", 2, 16, false},
        {"", "", 2, 16, false},
        {"239.1.2.3", "", 2, 16, false}, // multicast binds to a local address
        {"239.1.2.3", "127.0.0.256", 2, 16, false},
    };
    for (const Case& c : cases) {
        CIPTarget tx;
        tx.SetTarget(IPOutputRtp, c.dest, rx.Port(), c.local);
        EXPECT_EQ(tx.Start(ptr(MakePcmFormat(44100, c.channels, c.bits))), c.starts) << c.dest << c.channels;
        EXPECT_EQ(tx.IsStarted(), c.starts);
    }
    CIPTarget tx;
    EXPECT_FALSE(tx.Start(nullptr));
}

TEST(IPTargetThreads, AMulticastDestinationBindsToTheLocalAddress)
{
    CIPTarget multicast;
    multicast.SetTarget(IPOutputRtp, "239.1.2.3", 5004, "127.0.0.1");
    ASSERT_TRUE(multicast.Start(ptr(MakePcmFormat(44100, 2, 16))));
    sockaddr_in bound{};
    ASSERT_TRUE(multicast.GetSocketName(&bound));
    EXPECT_EQ(ntohl(bound.sin_addr.s_addr), uint32_t(INADDR_LOOPBACK));

    CIPTarget unicast;
    unicast.SetTarget(IPOutputRtp, "192.168.1.10", 5004, "127.0.0.1");
    ASSERT_TRUE(unicast.Start(ptr(MakePcmFormat(44100, 2, 16))));
    ASSERT_TRUE(unicast.GetSocketName(&bound));
    EXPECT_EQ(bound.sin_addr.s_addr, 0u);
    EXPECT_EQ(bound.sin_port, 0);
}

TEST(IPTargetThreads, ARestartGoesOnWithTheSequenceAndTimestamp)
{
    UdpReceiver rx;
    CIPTarget tx;
    tx.SetTarget(IPOutputRtp, "127.0.0.1", rx.Port(), "127.0.0.1");
    const std::vector<int16_t> feed = StereoRamp(441 * 2, 0);
    for (int run = 0; run < 2; ++run) {
        ASSERT_TRUE(tx.Write(feed.data(), uint32_t(feed.size() * 2)));
        ASSERT_TRUE(tx.Start(ptr(MakePcmFormat(44100, 2, 16))));
        for (int i = 0; i < 2; ++i) {
            const std::vector<uint8_t> p = rx.Receive();
            ASSERT_EQ(p.size(), 894u);
            EXPECT_EQ(Be16(&p[2]), run * 2 + i);
            EXPECT_EQ(Be32(&p[4]), uint32_t(run * 2 + i) * 441);
        }
        tx.Stop();
        EXPECT_FALSE(tx.IsStarted());
    }
}

int Stat(const char* text, const char* label)
{
    const char* at = std::strstr(text, label);
    return at ? std::atoi(at + std::strlen(label)) : -1;
}

double StatDouble(const char* text, const char* label)
{
    const char* at = std::strstr(text, label);
    return at ? std::atof(at + std::strlen(label)) : -1.0;
}

TEST(IPTargetThreads, StatisticsCountPacketsSentApartFromTicks)
{
    char stats[512];
    CIPTarget idle;
    EXPECT_FALSE(idle.GetStats(nullptr));
    UdpReceiver rx;
    idle.SetTarget(IPOutputRtp, "127.0.0.1", rx.Port(), "127.0.0.1");
    ASSERT_TRUE(idle.Start(ptr(MakePcmFormat(44100, 2, 16))));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::vector<int16_t> feed = StereoRamp(441 * 2, 0);
    idle.Write(feed.data(), uint32_t(feed.size() * 2));
    ASSERT_EQ(rx.Receive().size(), 894u);
    ASSERT_EQ(rx.Receive().size(), 894u);
    idle.Stop();
    ASSERT_TRUE(idle.GetStats(stats));
    // Twenty-odd empty ticks, two packets.
    EXPECT_EQ(Stat(stats, "Packets envoyés : "), 2) << stats;
    EXPECT_NE(std::strstr(stats, "Remplissage FIFO IP :     0\r\n"), nullptr) << stats;

    // Every send refused (a broadcast address without the broadcast right):
    // nothing counts as sent, and the period stays near 10 ms, so no
    // catch-up packet is asked on every tick.
    CIPTarget refused;
    refused.SetTarget(IPOutputRtp, "255.255.255.255", 5004, "127.0.0.1");
    ASSERT_TRUE(refused.Start(ptr(MakePcmFormat(44100, 2, 16))));
    const auto end = Clock::now() + std::chrono::milliseconds(400);
    while (Clock::now() < end) {
        refused.Write(feed.data(), 1764);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    refused.Stop();
    ASSERT_TRUE(refused.GetStats(stats));
    EXPECT_EQ(Stat(stats, "Packets envoyés : "), 0) << stats;
    EXPECT_GT(StatDouble(stats, "Période moyenne : "), 5.0) << stats;
    EXPECT_LT(StatDouble(stats, "Période moyenne : "), 40.0) << stats;
}

// The thread of this process named name; 0 unless there is exactly one.
pid_t ThreadNamed(const char* name)
{
    pid_t found = 0;
    int count = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (dirent* e = readdir(tasks)) {
            std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
            std::string line;
            if (e->d_name[0] != '.' && std::getline(comm, line) && line == name) {
                found = pid_t(std::atoi(e->d_name));
                ++count;
            }
        }
        closedir(tasks);
    }
    return count == 1 ? found : 0;
}

std::atomic<long> s_nHoldUpMs{0};

// Holds up the thread that takes the signal for s_nHoldUpMs.
void HoldUp(int)
{
    const int saved = errno;
    const long ms = s_nHoldUpMs.load();
    timespec left{ms / 1000, (ms % 1000) * 1000000};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
    errno = saved;
}

// Holds up a sender's timer thread once for ms, by a signal whose handler
// stays installed until the end of the object's life.
class TimerHoldUp
{
public:
    explicit TimerHoldUp(long ms)
    {
        s_nHoldUpMs = ms;
        struct sigaction holdUp
        {
        };
        holdUp.sa_handler = HoldUp;
        sigemptyset(&holdUp.sa_mask);
        sigaction(SIGUSR1, &holdUp, &m_saved);
    }
    ~TimerHoldUp() { sigaction(SIGUSR1, &m_saved, nullptr); }
    TimerHoldUp(const TimerHoldUp&) = delete;
    TimerHoldUp& operator=(const TimerHoldUp&) = delete;

    // Finds the started sender's timer thread (within 5 s) and signals it;
    // false when it cannot.
    bool Signal()
    {
        pid_t timer = 0;
        (void)WaitUntil([&] { return (timer = ThreadNamed("rtp-timer")) != 0; }, 5000, 1);
        return timer != 0 && syscall(SYS_tgkill, getpid(), timer, SIGUSR1) == 0;
    }

private:
    struct sigaction m_saved
    {
    };
};

// The timer thread held up once for a second leaves its mean period well
// above 10 ms, so a long run of the ticks after it send a catch-up packet,
// each after a 5 ms pause. The pause is taken without the lock: a feed that
// writes every millisecond never waits for it.
TEST(IPTargetThreads, TheFeedNeverWaitsForACatchUpPause)
{
    UdpReceiver rx;
    CIPTarget tx;
    tx.SetTarget(IPOutputRtp, "127.0.0.1", rx.Port(), "127.0.0.1");
    const std::vector<int16_t> block = StereoRamp(441, 0);
    ASSERT_TRUE(tx.Write(block.data(), uint32_t(block.size() * 2)));
    const auto started = Clock::now();
    ASSERT_TRUE(tx.Start(ptr(MakePcmFormat(44100, 2, 16))));
    std::atomic<bool> stop{false};
    int writes = 0;
    int slowWrites = 0;
    std::thread feed([&] {
        while (!stop) {
            const auto before = Clock::now();
            tx.Write(block.data(), uint32_t(block.size() * 2));
            slowWrites += Clock::now() - before >= std::chrono::milliseconds(3);
            ++writes;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    TimerHoldUp holdUp(1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const bool signalled = holdUp.Signal();
    std::this_thread::sleep_for(std::chrono::seconds(4));
    stop = true;
    feed.join();
    tx.Stop();
    const double elapsedMs = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    ASSERT_TRUE(signalled) << "the sender's rtp-timer thread was not found within 5 s";

    char stats[512];
    ASSERT_TRUE(tx.GetStats(stats));
    const double meanMs = StatDouble(stats, "Période moyenne : ");
    ASSERT_GT(meanMs, 11.0) << stats;
    // The ring never ran dry: one packet a tick, and the catch-ups.
    const int catchUps = Stat(stats, "Packets envoyés : ") - int(elapsedMs / meanMs);
    EXPECT_GE(catchUps, 30) << stats;
    EXPECT_LT(slowWrites, catchUps / 4) << writes << " writes, " << catchUps << " catch-ups";
}

// After a hold-up the catch-up interval is 10 / (mean period - 10) ticks,
// as the statistics show it beside the mean period they were figured from.
TEST(IPTargetThreads, TheCatchUpIntervalFollowsTheMeanPeriod)
{
    UdpReceiver rx;
    CIPTarget tx;
    tx.SetTarget(IPOutputRtp, "127.0.0.1", rx.Port(), "127.0.0.1");
    ASSERT_TRUE(tx.Start(ptr(MakePcmFormat(44100, 2, 16))));
    {
        // About 45 ticks in 550 ms: a mean near 12 ms, an interval near 5.
        TimerHoldUp holdUp(100);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(holdUp.Signal()) << "the sender's rtp-timer thread was not found within 5 s";
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        tx.Stop();
    }
    char stats[512];
    ASSERT_TRUE(tx.GetStats(stats));
    // The mean is shown to 3 decimals: the interval lies between the
    // figures of its two bounds.
    const double meanMs = StatDouble(stats, "Période moyenne : ");
    ASSERT_GT(meanMs, 10.5) << stats;
    const int shortest = int(10.0 / (meanMs + 0.0005 - 10.0));
    const int longest = int(10.0 / (meanMs - 0.0005 - 10.0));
    const int shown = Stat(stats, "Rattrape un paquet tous les : ");
    EXPECT_GE(shown, shortest) << stats;
    EXPECT_LE(shown, longest) << stats;
}

TEST(IPTargetThreads, TheTestToneReplacesOnePacketEveryFiveSeconds)
{
    UdpReceiver rx;
    CIPTarget tx;
    tx.SetTarget(IPOutputRtp, "127.0.0.1", rx.Port(), "127.0.0.1");
    const auto started = Clock::now();
    ASSERT_TRUE(tx.Start(ptr(MakePcmFormat(44100, 2, 16))));
    Feeder feeder(&tx, 44100);
    std::vector<uint8_t> tone;
    while (Clock::now() - started < std::chrono::seconds(20)) {
        std::vector<uint8_t> p = rx.Receive();
        ASSERT_EQ(p.size(), 894u);
        // Silence mixes to one constant sample; the tone varies.
        bool silent = true;
        for (size_t i = 14; i < p.size() && silent; i += 2) {
            silent = Sample(&p[i], true) == Sample(&p[12], true);
        }
        if (!silent) {
            tone = std::move(p);
            break;
        }
    }
    const double afterS = std::chrono::duration<double>(Clock::now() - started).count();
    ASSERT_FALSE(tone.empty());
    EXPECT_GE(afterS, 4.9);
    EXPECT_LT(afterS, 8.0);
    // 1002 Hz: one period every 44 samples, big-endian in form 0.
    EXPECT_EQ(Sample(&tone[12], true), 0);
    EXPECT_NEAR(Sample(&tone[12 + 2 * 11], true), 32767, 40);
    EXPECT_NEAR(Sample(&tone[12 + 2 * 33], true), -32767, 40);
    EXPECT_NEAR(Sample(&tone[12 + 2 * 44], true), 0, 400);
    // The packets after it are the feed again.
    const std::vector<uint8_t> next = rx.Receive();
    ASSERT_EQ(next.size(), 894u);
    EXPECT_EQ(Sample(&next[12 + 2 * 11], true), Sample(&next[12], true));
}

TEST(IPTargetTone, IsASineOfFortyFourSamplesInEitherByteOrder)
{
    uint8_t le[88 * 2];
    uint8_t be[88 * 2];
    WriteTestTone(le, sizeof le, false);
    WriteTestTone(be, sizeof be, true);
    for (int i = 0; i < 88; ++i) {
        const double expected = std::sin(i * 0.14279966) * 32767.0;
        EXPECT_NEAR(Sample(&le[2 * i], false), expected, 20.0) << i;
        EXPECT_EQ(Sample(&be[2 * i], true), Sample(&le[2 * i], false)) << i;
    }
}

TEST(IPTargetAddresses, MulticastIsTheRange224To239)
{
    EXPECT_TRUE(IsMulticastAddress("224.0.0.1"));
    EXPECT_TRUE(IsMulticastAddress("239.255.255.255"));
    EXPECT_FALSE(IsMulticastAddress("223.1.1.1"));
    EXPECT_FALSE(IsMulticastAddress("240.0.0.1"));
    EXPECT_FALSE(IsMulticastAddress("480.1.2.3")); // not an address at all
    EXPECT_FALSE(IsMulticastAddress(nullptr));
    std::vector<NetworkAdapter> adapters(3);
    ASSERT_TRUE(ListNetworkAdapters(&adapters));
    bool loopback = false;
    for (const NetworkAdapter& a : adapters) {
        loopback = loopback || std::strcmp(a.Address, "127.0.0.1") == 0;
    }
    EXPECT_TRUE(loopback);
}

} // namespace

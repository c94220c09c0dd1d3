#include "core/CAppcfg.h"

#include "core/Helpers.h"
#include "core/Trace.h"
#include "platform/Monitors.h"
#include "platform/Numbers.h"
#include "platform/Profile.h"
#include "platform/WaveDevice.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Reads one key of one file at a time; writes are gathered and applied in
// one replace of the file by Commit, which remembers whether it failed, so
// that a Save can say once that the file was not written.
class CIniAccess
{
public:
    // Keeps the pointer, not a copy, so the path must outlive this object; Load and Save pass the
    // record's own IniPath.
    explicit CIniAccess(const char* path) : m_szPath(path) {}

    int Int(const char* section, const char* key, int defaultValue) const
    {
        return ProfileReadInt(section, key, defaultValue, m_szPath);
    }
    bool Bool(const char* section, const char* key, bool defaultValue) const
    {
        return ProfileReadInt(section, key, defaultValue ? 1 : 0, m_szPath) != 0;
    }
    void Text(const char* section, const char* key, const char* defaultValue, char* out, uint32_t size) const
    {
        ProfileReadString(section, key, defaultValue, out, size, m_szPath);
    }
    float Float(const char* section, const char* key, float defaultValue) const
    {
        char def[80];
        char text[80];
        FormatC(def, sizeof def, "%.1f", static_cast<double>(defaultValue));
        ProfileReadString(section, key, def, text, sizeof text, m_szPath);
        return static_cast<float>(ParseDouble(text));
    }
    // A level in dB: one that is not a finite number ("nan", "inf", 1e999)
    // reads as its default; the others are bounded to what the levels dialog
    // can set.
    float Level(const char* section, const char* key, float defaultValue) const
    {
        const float value = Float(section, key, defaultValue);
        if (!std::isfinite(value)) {
            return defaultValue;
        }
        return std::clamp(value, CAppcfg::kMinLevelDb, CAppcfg::kMaxLevelDb);
    }
    COLORREF Colour(const char* section, const char* key, COLORREF defaultValue) const
    {
        char def[80];
        char text[80];
        std::snprintf(def, sizeof def, "%u", defaultValue);
        ProfileReadString(section, key, def, text, sizeof text, m_szPath);
        return static_cast<COLORREF>(ParseLong(text));
    }

    void WriteText(const char* section, const char* key, const char* value)
    {
        m_Writes.push_back({section, key, value ? value : "", value == nullptr});
    }
    // Applies the gathered writes; the file is rewritten only when one of
    // them changes it. True when it was rewritten.
    bool Commit()
    {
        std::vector<ProfileBatchWrite> writes;
        writes.reserve(m_Writes.size());
        for (const PendingWrite& w : m_Writes) {
            writes.push_back({w.section, w.key, w.remove ? nullptr : w.value.c_str()});
        }
        bool written = false;
        if (!ProfileWriteBatch(m_szPath, writes.data(), writes.size(), &written)) {
            m_bFailed = true;
        }
        m_Writes.clear();
        return written;
    }
    void WriteInt(const char* section, const char* key, int value)
    {
        char text[16];
        std::snprintf(text, sizeof text, "%d", value);
        WriteText(section, key, text);
    }
    void WriteBool(const char* section, const char* key, bool value)
    {
        WriteInt(section, key, value ? 1 : 0);
    }
    void WriteUInt(const char* section, const char* key, uint32_t value)
    {
        char text[16];
        std::snprintf(text, sizeof text, "%u", value);
        WriteText(section, key, text);
    }
    void WriteFloat(const char* section, const char* key, float value)
    {
        char text[64];
        FormatC(text, sizeof text, "%.1f", static_cast<double>(value));
        WriteText(section, key, text);
    }

    bool Failed() const { return m_bFailed; }

private:
    struct PendingWrite
    {
        const char* section;
        const char* key;
        std::string value;
        bool remove;
    };
    const char* m_szPath;
    bool m_bFailed = false;
    std::vector<PendingWrite> m_Writes;
};

// Replaces a card name that matches no card exactly (case-sensitive) by the
// first card's name, when there is a card. The empty name never matches.
template <typename Find, typename GetName>
void CorrectDeviceName(char* name, size_t size, Find find, GetName getName)
{
    if (name[0] && find(name) >= 0) {
        return;
    }
    char first[32] = {};
    // With no first card to offer, the name stays as it was read and is saved back unchanged.
    if (getName(0, first)) {
        CopyText(name, size, first);
    }
}

// Traces a corrected value once, until the stored value changes.
void TraceCorrectionOnce(std::atomic<int>& lastTraced, const char* key, int stored, int used)
{
    // The exchange is one atomic step, so of several threads meeting the same new value only one
    // traces it. Values 1, 1, 0, 1 trace three times; a valid value never comes here, so NbBuffers
    // going 1, 5, 1 traces once.
    if (lastTraced.exchange(stored) != stored) {
        Trace(true, "%s=%d hors limites, %d utilisé\n", key, stored, used);
    }
}

// INT_MIN stands for nothing traced yet. Being static, both are shared by every CAppcfg copy.
std::atomic<int> s_nTracedBufferCount{INT_MIN};
std::atomic<int> s_nTracedBufferMs{INT_MIN};

} // namespace

int CAppcfg::Load(const char* folder)
{
    const char* dir = folder ? folder : "";
    FormatText(IniPath, sizeof IniPath, "%sQuorvel.ini", dir);
    // What a save killed half-way left beside the file.
    (void)ProfileRemoveStaleTemporaries(IniPath);
    const CIniAccess ini(IniPath);

    char def[kMaxPath];

    Version = ini.Int("General", "Version", kVersion);
    Rdk = ini.Int("General", "Rdk", RandomUpTo(25));
    ActiverTraces = ini.Bool("General", "ActiverTraces", false);
    ActiverHistorique = ini.Bool("General", "ActiverHistorique", false);
    Cluf = ini.Bool("General", "Cluf", false);

    PosMain_Left = ini.Int("Interface", "PosMain_Left", 10);
    PosMain_Top = ini.Int("Interface", "PosMain_Top", 10);
    ModeVuMetres = ini.Int("Interface", "ModeVuMetres", 2);

    FormatText(def, sizeof def, "%sHabillages/3 tons.mp3", dir);
    ini.Text("Virgules", "PathVirguleAvant", def, PathVirguleAvant, sizeof PathVirguleAvant);
    ini.Text("Virgules", "PathVirguleEntre", def, PathVirguleEntre, sizeof PathVirguleEntre);

    ini.Text("Mix", "DeviceOut", "", DeviceOut, sizeof DeviceOut);
    CorrectDeviceName(DeviceOut, sizeof DeviceOut, FindWaveOutDevice, GetWaveOutDeviceName);
    NbBuffers = ini.Int("Mix", "NbBuffers", 10);
    TailleBuffers = ini.Int("Mix", "TailleBuffers", 50);

    ini.Text("Ligne", "DeviceIn", "", DeviceIn, sizeof DeviceIn);
    CorrectDeviceName(DeviceIn, sizeof DeviceIn, FindWaveInDevice, GetWaveInDeviceName);

    MessagesActifs = ini.Bool("Messages", "MessagesActifs", true);
    VirguleAvant = ini.Bool("Messages", "VirguleAvant", false);
    VirguleEntre = ini.Bool("Messages", "VirguleEntre", false);
    EnableSyntheOnMessage = ini.Bool("Messages", "EnableSyntheOnMessage", false);

    MusicSource = ini.Int("Musique", "MusicSource", 3);

    MessageAudio = ini.Level("Levels", "MessageAudio", 0.0f);
    MessageVideo = ini.Level("Levels", "MessageVideo", 0.0f);
    Music = ini.Level("Levels", "Music", 0.0f);
    AutoFade = ini.Level("Levels", "AutoFade", -12.0f);

    EnableVideo = ini.Bool("Video", "EnableVideo", false);
    VideoPosX = ini.Int("Video", "VideoPosX", 100);
    VideoPosY = ini.Int("Video", "VideoPosY", 100);
    VideoLarg = ini.Int("Video", "VideoLarg", 720);
    VideoHaut = ini.Int("Video", "VideoHaut", 478);
    Monitor = ini.Int("Video", "Monitor", 1);
    Renderer = ini.Int("Video", "Renderer", 0);
    FullScreenAtStart = ini.Bool("Video", "FullScreenAtStart", false);
    DureeMsgImage = static_cast<uint32_t>(ini.Int("Video", "DureeMsgImage", 10000));
    PgmVideoCourant = ini.Int("Video", "PgmVideoCourant", 1);
    Habillage = ini.Bool("Video", "Habillage", false);
    FondCoul = ini.Colour("Video", "FondCoul", 16777215);
    EnableLogo = ini.Bool("Video", "EnableLogo", true);
    FormatText(def, sizeof def, "%s%s", dir, "Demo/Quorvel.png");
    ini.Text("Video", "PathLogo", def, PathLogo, sizeof PathLogo);
    PctSizeLogo = ini.Int("Video", "PctSizeLogo", 12);
    PctPosXLogo = ini.Int("Video", "PctPosXLogo", 2);
    PctPosYLogo = ini.Int("Video", "PctPosYLogo", 84);

    Enable = ini.Bool("Synthe", "Enable", true);
    FormatText(def, sizeof def, "%sDemo", dir);
    ini.Text("Synthe", "Path", def, Path, sizeof Path);
    PctPosX = ini.Int("Synthe", "PctPosX", 8);
    PctPosY = ini.Int("Synthe", "PctPosY", 87);
    PctLarg = ini.Int("Synthe", "PctLarg", 90);
    PctHaut = ini.Int("Synthe", "PctHaut", 6);
    Vitesse = ini.Int("Synthe", "Vitesse", 7);
    PerfsMax = ini.Bool("Synthe", "PerfsMax", true);
    SyntheStyle.PctAlpha = ini.Int("Synthe", "PctAlpha", 60);
    ini.Text("Synthe", "FontName", "Arial", SyntheStyle.FontName, sizeof SyntheStyle.FontName);
    SyntheStyle.FondCoul = ini.Colour("Synthe", "FondCoul", 16744576);
    SyntheStyle.TextCoul = ini.Colour("Synthe", "TextCoul", 16777215);

    // The screen is taken as the monitors side by side from x = 0: the sum of
    // their widths by the least of their heights. A monitor whose size cannot
    // be read adds nothing.
    int width = 0;
    int height = 0;
    bool anyScreen = false;
    const int monitors = GetMonitorCount();
    for (int i = 1; i <= monitors; ++i) {
        int w = 0;
        int h = 0;
        if (!GetMonitorSize(i, &w, &h)) {
            continue;
        }
        width += w;
        height = anyScreen ? std::min(height, h) : h;
        anyScreen = true;
    }
    // Only the top-left corner is tested.
    if (PosMain_Left < 0 || PosMain_Left > width) {
        PosMain_Left = 10;
    }
    if (PosMain_Top < 0 || PosMain_Top > height) {
        PosMain_Top = 10;
    }
    if (VideoPosX < 0 || VideoPosX > width) {
        VideoPosX = 100;
        VideoLarg = 720;
    }
    if (VideoPosY < 0 || VideoPosY > height) {
        VideoPosY = 100;
        VideoHaut = 478;
    }

    Save();
    return 1;
}

int CAppcfg::Save()
{
    CIniAccess ini(IniPath);

    ini.WriteInt("General", "Version", kVersion);
    ini.WriteInt("General", "Rdk", Rdk);
    ini.WriteBool("General", "ActiverHistorique", ActiverHistorique);

    ini.WriteInt("Interface", "PosMain_Left", PosMain_Left);
    ini.WriteInt("Interface", "PosMain_Top", PosMain_Top);
    ini.WriteInt("Interface", "ModeVuMetres", ModeVuMetres);

    ini.WriteText("Virgules", "PathVirguleAvant", PathVirguleAvant);
    ini.WriteText("Virgules", "PathVirguleEntre", PathVirguleEntre);

    ini.WriteText("Mix", "DeviceOut", DeviceOut);
    ini.WriteInt("Mix", "NbBuffers", NbBuffers);
    ini.WriteInt("Mix", "TailleBuffers", TailleBuffers);

    ini.WriteText("Ligne", "DeviceIn", DeviceIn);

    ini.WriteBool("Messages", "MessagesActifs", MessagesActifs);
    ini.WriteBool("Messages", "VirguleAvant", VirguleAvant);
    ini.WriteBool("Messages", "VirguleEntre", VirguleEntre);
    ini.WriteBool("Messages", "EnableSyntheOnMessage", EnableSyntheOnMessage);

    ini.WriteInt("Musique", "MusicSource", MusicSource);

    ini.WriteFloat("Levels", "MessageAudio", MessageAudio);
    ini.WriteFloat("Levels", "MessageVideo", MessageVideo);
    ini.WriteFloat("Levels", "Music", Music);
    ini.WriteFloat("Levels", "AutoFade", AutoFade);

    ini.WriteBool("Video", "EnableVideo", EnableVideo);
    ini.WriteInt("Video", "VideoLarg", VideoLarg);
    ini.WriteInt("Video", "VideoHaut", VideoHaut);
    ini.WriteInt("Video", "VideoPosX", VideoPosX);
    ini.WriteInt("Video", "VideoPosY", VideoPosY);
    ini.WriteInt("Video", "Monitor", Monitor);
    ini.WriteInt("Video", "Renderer", Renderer);
    ini.WriteBool("Video", "FullScreenAtStart", FullScreenAtStart);
    ini.WriteUInt("Video", "DureeMsgImage", DureeMsgImage);
    ini.WriteInt("Video", "PgmVideoCourant", PgmVideoCourant);
    ini.WriteBool("Video", "Habillage", Habillage);
    ini.WriteUInt("Video", "FondCoul", FondCoul);
    ini.WriteBool("Video", "EnableLogo", EnableLogo);
    ini.WriteText("Video", "PathLogo", PathLogo);
    ini.WriteInt("Video", "PctSizeLogo", PctSizeLogo);
    ini.WriteInt("Video", "PctPosXLogo", PctPosXLogo);
    ini.WriteInt("Video", "PctPosYLogo", PctPosYLogo);

    ini.WriteBool("Synthe", "Enable", Enable);
    ini.WriteText("Synthe", "Path", Path);
    ini.WriteInt("Synthe", "PctPosX", PctPosX);
    ini.WriteInt("Synthe", "PctPosY", PctPosY);
    ini.WriteInt("Synthe", "PctLarg", PctLarg);
    ini.WriteInt("Synthe", "PctHaut", PctHaut);
    ini.WriteInt("Synthe", "Vitesse", Vitesse);
    ini.WriteBool("Synthe", "PerfsMax", PerfsMax);
    ini.WriteInt("Synthe", "PctAlpha", SyntheStyle.PctAlpha);
    ini.WriteText("Synthe", "FontName", SyntheStyle.FontName);
    ini.WriteUInt("Synthe", "FondCoul", SyntheStyle.FondCoul);
    ini.WriteUInt("Synthe", "TextCoul", SyntheStyle.TextCoul);

    ini.Commit();
    if (ini.Failed()) {
        Trace(true, "Ecriture du fichier de configuration %s impossible\n", IniPath);
    }
    return 1;
}

// Needs the IniPath of an earlier Load. Unlike Save, it reports a failed write to its caller.
bool CAppcfg::WriteCluf()
{
    return ProfileWriteString("General", "Cluf", "1", IniPath);
}

int CAppcfg::GetMixBufferCount() const
{
    const int used = std::clamp(NbBuffers, kMinMixBuffers, kMaxMixBuffers);
    if (used != NbBuffers) {
        TraceCorrectionOnce(s_nTracedBufferCount, "NbBuffers", NbBuffers, used);
    }
    return used;
}

int CAppcfg::GetMixBufferMs() const
{
    // Example: 5 gives 10, 50 stays 50, 400 gives 250.
    const int used = std::clamp(TailleBuffers, kMinMixBufferMs, kMaxMixBufferMs);
    if (used != TailleBuffers) {
        TraceCorrectionOnce(s_nTracedBufferMs, "TailleBuffers", TailleBuffers, used);
    }
    return used;
}

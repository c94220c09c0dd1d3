#pragma once
#include <cstdint>

#include "core/TextStyle.h"
#include "platform/Paths.h"

// The settings record: every key of the main settings file "Quorvel.ini"
// apart from the continuous programmes' own sections. Fields carry the names
// of their keys. Loaded once at start-up (after the Qt application object
// exists: the screen area comes from the monitors); only the user-interface
// thread changes fields, workers read them directly. Copied as a plain value
// (the configuration dialog edits a copy).
class CAppcfg
{
public:
    CAppcfg() = default;
    virtual ~CAppcfg() = default;
    CAppcfg(const CAppcfg&) = default;
    CAppcfg& operator=(const CAppcfg&) = default;

    // folder ends with '/'. Reads every key with its default, corrects the
    // sound cards and the window positions, then saves. Always 1.
    int Load(const char* folder);
    // Writes every saved key in the file's order. Always 1.
    int Save();
    // Writes Cluf=1 into [General]; the in-memory flag stays as it is.
    bool WriteCluf();

    // The mixer's buffer count and milliseconds per buffer as the mixers must
    // use them: NbBuffers within 2..64, TailleBuffers within 10..250 ms (the
    // MPEG and live sources cannot fill longer buffers). The stored fields and
    // the file keep what was read; a correction is traced once per value.
    int GetMixBufferCount() const;
    int GetMixBufferMs() const;

    static constexpr int kVersion = 20400;
    static constexpr int kMinMixBuffers = 2;
    static constexpr int kMaxMixBuffers = 64;
    static constexpr int kMinMixBufferMs = 10;
    static constexpr int kMaxMixBufferMs = 250;
    // The range of the levels, in dB, that the levels dialog sets and Load
    // bounds the stored ones to.
    static constexpr float kMinLevelDb = -60.0f;
    static constexpr float kMaxLevelDb = 0.0f;

    char IniPath[kMaxPath] = {};

    // [General]
    int Version = 0;
    int Rdk = 0;
    bool ActiverTraces = false;
    bool ActiverHistorique = false;
    bool Cluf = false;

    // [Interface]
    int PosMain_Left = 0;
    int PosMain_Top = 0;
    int ModeVuMetres = 0;

    // [Virgules]
    char PathVirguleAvant[kMaxPath] = {};
    char PathVirguleEntre[kMaxPath] = {};

    // [Mix]
    char DeviceOut[128] = {};
    int NbBuffers = 0;
    int TailleBuffers = 0;

    // [Ligne]
    char DeviceIn[128] = {};

    // [Messages]
    bool MessagesActifs = false;
    bool VirguleAvant = false;
    bool VirguleEntre = false;
    bool EnableSyntheOnMessage = false;

    // [Musique] 0 none, 1 line input, 2 web radio, 3 looped file, 4 playlist
    int MusicSource = 0;

    // [Levels] decibels
    float MessageAudio = 0.0f;
    float MessageVideo = 0.0f;
    float Music = 0.0f;
    float AutoFade = 0.0f;

    // [Video]
    bool EnableVideo = false;
    int VideoPosX = 0;
    int VideoPosY = 0;
    int VideoLarg = 0; // right edge (a coordinate, not a width)
    int VideoHaut = 0; // bottom edge (a coordinate, not a height)
    int Monitor = 0;   // from 1
    int Renderer = 0;
    bool FullScreenAtStart = false;
    uint32_t DureeMsgImage = 0; // ms
    bool Habillage = false;
    COLORREF FondCoul = 0; // video window background
    bool EnableLogo = false;
    char PathLogo[kMaxPath] = {};
    int PctSizeLogo = 0;
    int PctPosXLogo = 0;
    int PctPosYLogo = 0;

    // [Synthe] scrolling texts
    bool Enable = false;
    char Path[kMaxPath] = {}; // folder of the texts
    int PctPosX = 0;
    int PctPosY = 0;
    int PctLarg = 0;
    int PctHaut = 0;
    int Vitesse = 0; // seconds to cross the screen
    bool PerfsMax = false;
    TextStyle SyntheStyle; // keys FondCoul, TextCoul, PctAlpha, FontName

    // [Video] 0 none, 1 fixed image, 2 slideshow, 3 looped video, 4 cocktail
    int PgmVideoCourant = 0;
};

extern CAppcfg g_Appcfg;

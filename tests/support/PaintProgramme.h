#pragma once
#include "platform/Paths.h"
#include "visual/CVideoOut.h"
#include "visual/CVideoProgram.h"

#include <QColor>
#include <QImage>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

// A video programme that paints one colour and records what the manager
// asks of it: "start", "stop", "pause", "resume", "redraw".
const QColor kPaintedProgramme(0, 200, 0);

class PaintProgram : public CVideoProgram
{
public:
    PaintProgram(std::vector<std::string>* log, bool startOk, bool paintOnRedraw)
        : m_log(log), m_bStartOk(startOk), m_bPaintOnRedraw(paintOnRedraw)
    {
    }
    bool Start() override
    {
        m_log->push_back("start");
        Paint();
        return m_bStartOk;
    }
    bool Stop() override
    {
        m_log->push_back("stop");
        return true;
    }
    bool Pause(bool paused) override
    {
        m_log->push_back(paused ? "pause" : "resume");
        if (!paused) {
            Paint();
        }
        return true;
    }
    bool GetDescription(char* out) override
    {
        CopyText(out, kMaxPath, "paint.png");
        return true;
    }
    bool Redraw() override
    {
        m_log->push_back("redraw");
        if (m_bPaintOnRedraw) {
            Paint();
        }
        return true;
    }
    bool OnResize(const RECT*) override { return true; }
    bool OnDisplayChange() override { return true; }
    bool LoadSettings(const char*) override { return true; }
    bool SaveSettings(const char*) override { return true; }
    bool Configure(HINSTANCE, HWND, COLORREF) override { return false; }

private:
    void Paint()
    {
        QImage picture = m_pOutput->MakePicture();
        picture.fill(kPaintedProgramme);
        m_pOutput->PostPicture(picture);
    }
    std::vector<std::string>* m_log;
    bool m_bStartOk;
    bool m_bPaintOnRedraw;
};

// Type 1 makes a PaintProgram, type 2 one whose start answers false, any
// other type nothing. With paintOnRedraw off, a redraw is only logged.
class PaintFactory : public CVideoProgramFactory
{
public:
    std::unique_ptr<CVideoProgram> CreateVideoProgram(int type, const char*, CVideoOut* output) override
    {
        if (type != 1 && type != 2) {
            return nullptr;
        }
        auto p = std::make_unique<PaintProgram>(&log, type == 1, paintOnRedraw);
        p->SetOutput(output);
        return p;
    }
    // The pauses and resumes of the log, in order.
    std::vector<std::string> Pauses() const
    {
        std::vector<std::string> out;
        std::copy_if(log.begin(), log.end(), std::back_inserter(out),
                     [](const std::string& e) { return e == "pause" || e == "resume"; });
        return out;
    }
    std::vector<std::string> log;
    bool paintOnRedraw = true;
};

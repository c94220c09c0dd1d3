#pragma once
#include <string>

// A fresh temporary application folder for one test, removed with everything
// in it when the object goes.
//   TempAppFolder dir;
//   dir.Write("Quorvel.ini", "[General]\nVolume=3\n");
//   ProfileReadInt("General", "Volume", 0, dir.File("Quorvel.ini").c_str());
class TempAppFolder
{
public:
    TempAppFolder();
    ~TempAppFolder();
    TempAppFolder(const TempAppFolder&) = delete;
    TempAppFolder& operator=(const TempAppFolder&) = delete;

    // The folder, with a trailing '/'.
    const std::string& Path() const { return m_path; }
    // Path() + name (name may hold sub-folders).
    std::string File(const std::string& name) const { return m_path + name; }
    // Writes the bytes as they are (no line-end conversion), making the
    // sub-folders of name; false on failure.
    bool Write(const std::string& name, const std::string& bytes) const;
    // The bytes of the file, "" when it cannot be read.
    std::string Read(const std::string& name) const;

private:
    std::string m_path;
};

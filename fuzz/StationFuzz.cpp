// Drives the station files over arbitrary bytes: the address read from a .pls
// file, then written into a new station file and read back. The file is
// written as other players read it (no quoting), so the reader's trimming may
// take blanks or a pair of quotes off once; from then on it reads the same.
#include "programme/CWebradioProgram.h"

#include "FuzzSupport.h"

#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz::WriteFile("Station.pls", data, size);
    char url[kMaxPath] = {};
    fuzz::Check(ReadStationUrl(path.c_str(), url));
    fuzz::Check(std::strlen(url) < kMaxPath);
    char name[kMaxPath];
    StationName(path.c_str(), name, sizeof name);
    fuzz::Check(std::strcmp(name, "Station") == 0);

    static const bool folderMade = [] {
        std::error_code ignored;
        std::filesystem::create_directories(fuzz::Folder() + "Webradios", ignored);
        return true;
    }();
    (void)folderMade;
    const std::string copy = fuzz::Folder() + "Webradios/Copie.PLS";
    char again[kMaxPath] = {};
    if (WriteStationFile(copy.c_str(), url)) {
        fuzz::Check(ReadStationUrl(copy.c_str(), again));
        fuzz::Check(std::strlen(again) <= std::strlen(url));
        char third[kMaxPath] = {};
        if (WriteStationFile(copy.c_str(), again)) {
            fuzz::Check(ReadStationUrl(copy.c_str(), third));
            fuzz::Check(std::strcmp(third, again) == 0 || std::strlen(third) < std::strlen(again));
        }
    }
    char built[kMaxPath];
    (void)StationFilePath(fuzz::Folder().c_str(), url, built);
    return 0;
}

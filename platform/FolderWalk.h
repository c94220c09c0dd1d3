#pragma once
#include <functional>
#include <string>

// What a folder walk meets: only folders and regular files. FIFOs, devices,
// sockets and links that lead nowhere are never given, so a visitor can
// open what it gets without waiting.
struct FolderEntry
{
    const char* path; // the folder walked, '/', the name; shorter than kMaxPath
    const char* name;
    bool isFolder;
    int depth; // 0 for the entries of the folder the walk started from
};

enum class WalkStep
{
    Next,  // go on with the next entry
    Enter, // walk this folder now, then go on after it
    Stop,  // end the whole walk
};

// Folders a walk did not enter, for the caller's trace.
struct FolderWalkReport
{
    int revisits = 0;         // folders already entered (links that loop or meet again)
    int tooDeep = 0;          // folders below kMaxFolderDepth
    std::string firstSkipped; // the path of the first folder of either kind
};

// Deeper than any real media tree; a chain of links stops here.
constexpr int kMaxFolderDepth = 32;

// Walks folder depth first, each folder's entries in name order (letter case
// first ignored, then bytes), skipping "." and "..". Links are followed, but
// a folder (by device and inode) is entered at most once in a walk, and never
// more than kMaxFolderDepth levels below the start: links that loop back
// cannot make it endless. A folder that cannot be listed is passed over.
// Answers false when visit stopped the walk.
bool WalkFolder(const char* folder, const std::function<WalkStep(const FolderEntry&)>& visit,
                FolderWalkReport* report = nullptr);

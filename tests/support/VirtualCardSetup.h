#pragma once
#include "platform/VirtualCard.h"

#include <string>

// The virtual card in place of the sound cards, as fresh as at start (not
// vanished, openings numbered from the first), recording what it plays into
// recordDir. VirtualCard::LoadFromEnvironment() puts the environment's card
// back.
inline void UseVirtualCard(const std::string& recordDir)
{
    VirtualCard::LoadFromEnvironment();
    VirtualCard::Settings s;
    s.enabled = true;
    s.recordDir = recordDir;
    VirtualCard::SetSettings(s);
}

#pragma once
#include <memory>
#include <string>

#include "services/Logs.h"

class QSoundEffect;

namespace cvp {

// Plays the event sounds through Qt Multimedia. A file that does not start
// as a RIFF WAVE file is refused with a reason before anything is played.
// Play runs on the GUI thread; one sound plays at a time (a new one stops
// the last).
class WaveSoundPlayer final : public SoundPlayer {
public:
    WaveSoundPlayer();
    ~WaveSoundPlayer() override;
    bool Play(const std::string& file, std::string& error) override;

private:
    std::unique_ptr<QSoundEffect> effect_;
};

// True when the file starts with a RIFF header of form WAVE; false with the
// reason otherwise. Reads 12 bytes.
bool IsWaveFile(const std::string& file, std::string& error);

}  // namespace cvp

/*
 * Plays one WAVE file at a time through a single reused sound effect, after checking the file's
 * header.
 */
#include "shell/ui/WaveSoundPlayer.h"

#include <QSoundEffect>
#include <QUrl>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace cvp {

bool IsWaveFile(const std::string& file, std::string& error) {
    std::FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) {
        error = std::strerror(errno);
        return false;
    }
    // Bytes 0-3 must be RIFF and 8-11 WAVE; the size in bytes 4-7 is not checked. A file under 12
    // bytes is refused.
    char head[12] = {};
    const std::size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    if (n < sizeof head || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) {
        error = "The file is not a WAVE file";
        return false;
    }
    return true;
}

WaveSoundPlayer::WaveSoundPlayer() = default;
WaveSoundPlayer::~WaveSoundPlayer() = default;

bool WaveSoundPlayer::Play(const std::string& file, std::string& error) {
    if (!IsWaveFile(file, error))
        return false;
    // Created at the first sound that passes the check, then kept.
    if (!effect_)
        effect_ = std::make_unique<QSoundEffect>();
    effect_->stop();
    effect_->setSource(QUrl::fromLocalFile(QString::fromStdString(file)));
    effect_->play();
    return true;
}

}  // namespace cvp

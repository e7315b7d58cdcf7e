#include "services/ShellServices.h"

#include "core/base/GuiCommand.h"

#include <cstdio>
#include <mutex>

#include "core/base/UiBridge.h"

namespace cvp {

namespace {
std::mutex g_mutex;
std::shared_ptr<const ShellSinks> g_sinks;
std::filesystem::path g_dataFolder;
std::shared_ptr<TempFiles> g_tempFiles;

std::shared_ptr<const ShellSinks> Sinks() {
    std::lock_guard lock(g_mutex);
    return g_sinks;
}
}  // namespace

void SetShellSinks(ShellSinks sinks) {
    std::lock_guard lock(g_mutex);
    g_sinks = std::make_shared<const ShellSinks>(std::move(sinks));
    // Failed window commands land in the same Error Log.
    SetGuiCommandLog([](const std::string& module, const std::string& source, const std::string& description,
                        const std::string& error) { LogError(module, source, description, error); });
}

void LogError(const std::string& module, const std::string& source, const std::string& description,
              const std::string& errorText) {
    auto s = Sinks();
    if (!s || !s->LogError) {
        std::fprintf(stderr, "Error: %s / %s: %s (%s)\n", module.c_str(), source.c_str(), description.c_str(),
                     errorText.c_str());
        return;
    }
    Ui().Post([s, module, source, description, errorText] { s->LogError(module, source, description, errorText); });
}

void LogEvent(const std::string& event, const std::string& detail) {
    if (auto s = Sinks(); s && s->LogEvent)
        Ui().Post([s, event, detail] { s->LogEvent(event, detail); });
}

void PlayEVSound(const std::string& waveFile) {
    if (waveFile.empty())
        return;
    if (auto s = Sinks(); s && s->PlayEVSound)
        Ui().Post([s, waveFile] { s->PlayEVSound(waveFile); });
}

void UpdateStatusDelete(const std::string& text) {
    if (auto s = Sinks(); s && s->UpdateStatusDelete)
        Ui().Post([s, text] { s->UpdateStatusDelete(text); });
}

void EndRun(const std::string& reason) {
    if (auto s = Sinks(); s && s->EndRun)
        Ui().Post([s, reason] { s->EndRun(reason); });
}

void SplashStatus(const std::string& text) {
    if (auto s = Sinks(); s && s->SplashText)
        Ui().Call([s, text] { s->SplashText(text); });
}

bool SplashProgress(const std::string& text) {
    bool goOn = true;
    if (auto s = Sinks(); s && s->SplashProgress)
        Ui().Call([s, text, &goOn] { goOn = s->SplashProgress(text); });
    return goOn;
}

std::filesystem::path DataFolder() {
    std::lock_guard lock(g_mutex);
    return g_dataFolder;
}

std::shared_ptr<TempFiles> ProgramTempFiles() {
    std::lock_guard lock(g_mutex);
    return g_tempFiles;
}

void SetDataFolder(std::filesystem::path folder) {
    std::lock_guard lock(g_mutex);
    g_dataFolder = std::move(folder);
}

void SetProgramTempFiles(std::shared_ptr<TempFiles> files) {
    std::lock_guard lock(g_mutex);
    g_tempFiles = std::move(files);
}

}  // namespace cvp

#pragma once
#include <filesystem>
#include <memory>
#include <string>

#include "core/base/Prompter.h"
#include "schema/DataConnect.h"
#include "schema/ParamDialogs.h"
#include "services/IniFileStore.h"
#include "services/StartupServices.h"

// The start-up and shutdown services of the main window on the data layer:
// the connection, the readability check, the schema upgrade, the settings
// load, the queue statements and the activity log.

namespace cvp {

// Parameter dialogs of an unattended run: every dialog answers Cancel.
class CancelParamDialogs final : public ParamDialogs {
public:
    bool GetMySQLParam(MySqlParamFields& fields) override;
    bool GetMSSQLParameters(MsSqlParamFields& fields) override;
    void MySQLHelp(std::int64_t keyBufferSize, std::int64_t sortBufferSize, std::int64_t maxAllowedPacket) override;
};

// The unattended run's prompter while it connects. Nobody answers, so no
// question may come back for ever: the engine question is answered (with
// its default) only on a first run and only `engineQuestions` times;
// otherwise it is cancelled, so that a chosen engine that cannot be used is
// not replaced. The warning about a second instance on the same catalog
// ends the run: its default, Help, would only show it again, for ever.
// Dialogs are known by their ids, never by their texts.
class UnattendedConnectPrompter final : public Prompter {
public:
    explicit UnattendedConnectPrompter(int engineQuestions) : engineQuestions_(engineQuestions) {}
    TaskAnswer Show(const TaskDialog& d) override;

private:
    static TaskAnswer Answer(const TaskDialog& d, int result, const char* what);
    int engineQuestions_;
    NonInteractivePrompter inner_;
};

struct DataStartupOptions {
    std::shared_ptr<ConnectEngines> Engines;
    std::shared_ptr<ParamDialogs> Dialogs;
    bool SecondInstance = false;
    // "-autoquitwhenidle": nobody answers dialogs. Only a first run (no
    // engine in Database.ini) takes the default engine; a run whose chosen
    // engine cannot be used ends instead of switching to another one.
    bool Unattended = false;
    bool NoMutexWarning = false;
    bool UseInnoDB = false;
    std::filesystem::path DocumentsFolder;  // ProductDocumentsFolder
    // False: waiting jobs are not counted as work for the quit-when-idle
    // wait, because no thread of this build would ever run them.
    bool QueueThreadsRun = true;
};

// The services on the data folder that the main window settled
// (ShellServices' DataFolder(), read at each call).
StartupServices MakeDataServices(DataStartupOptions options);

}  // namespace cvp

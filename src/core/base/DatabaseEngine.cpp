/*
 * Holds the process-wide engine choice in one atomic, so any thread can read it without a lock,
 * and converts engines to and from their stored texts.
 */
#include "core/base/DatabaseEngine.h"

#include <atomic>
#include <strings.h>

namespace cvp {

namespace {
std::atomic<Engine> g_engine{Engine::None};
}

Engine DatabaseEngine() { return g_engine.load(std::memory_order_acquire); }

void SetDatabaseEngine(Engine engine) { g_engine.store(engine, std::memory_order_release); }

std::string EngineText(Engine engine) {
    switch (engine) {
        case Engine::ADS: return "ADS";
        case Engine::MySQL: return "MySQL";
        case Engine::MSSQL: return "MSSQL";
        case Engine::None: break;
    }
    return {};
}

Engine EngineFromText(const std::string& text) {
    // Compares with the spellings EngineText gives; a new engine needs an entry here too.
    for (Engine e : {Engine::ADS, Engine::MySQL, Engine::MSSQL})
        if (strcasecmp(text.c_str(), EngineText(e).c_str()) == 0)
            return e;
    return Engine::None;
}

}  // namespace cvp

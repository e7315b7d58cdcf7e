#pragma once
#include <string>

namespace cvp {

// The database engine in use, chosen once at start-up before any other
// thread runs. The stored texts are "ADS" (the embedded SQLite database),
// "MySQL" (MariaDB) and "MSSQL".
enum class Engine { None, ADS, MySQL, MSSQL };

Engine DatabaseEngine();
void SetDatabaseEngine(Engine engine);

// "ADS", "MySQL", "MSSQL"; "" for None.
std::string EngineText(Engine engine);
// Case-insensitive; Engine::None for any other text.
Engine EngineFromText(const std::string& text);

}  // namespace cvp

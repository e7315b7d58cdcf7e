#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "core/base/DatabaseEngine.h"

// "My Posts": the user's own posts (trackmsgs rows with OfInterest 0) and
// every header whose References holds one of their Message-IDs. The match
// is exact, token by token, made in one scan of the headers; the matching
// Message-IDs go into a temporary table on each connection that counts or
// loads the view, and the view's condition selects from it.

namespace cvp {

class Connection;
struct ListScope;

// Longer Message-IDs cannot be a header's key (the MariaDB key width).
inline constexpr std::size_t kMaxMyPostsRef = 120;

struct MyPostsMatches {
    std::size_t OwnPosts = 0;       // own Message-IDs read
    std::vector<std::string> Refs;  // own posts and replies, each once
};

// Reads the own posts and scans `MessageRef, Reference` of every header.
// Throws DatabaseError.
MyPostsMatches FindMyPosts(Connection& conn);

// The temporary table's name on an engine.
std::string MyPostsTable(Engine engine);
// The view's condition on wgheaders.
std::string MyPostsWhere(Engine engine);
// Creates the connection's temporary table when missing and makes it hold
// exactly `refs` (one transaction unless the caller has one open).
void FillMyPostsTable(Connection& conn, const std::vector<std::string>& refs);
// The same for any temporary table of one MessageRef column (the global
// view's other lists): `table` is a name of the program's, never outside text.
void FillMessageRefTable(Connection& conn, const std::string& table, const std::vector<std::string>& refs);

// The global view's scope: the condition above, and a preparation that
// fills the table on each connection before it is used. Runs FindMyPosts
// on `conn` (the GUI connection) and fills its table. Throws DatabaseError.
ListScope MyPostsScope(Connection& conn);

}  // namespace cvp

// The reply readers of the NNTP client on any bytes a server may send: each
// input is a choice of commands and the server's whole answer, preloaded into
// the input buffer of a connection over a socket pair whose server end sends
// nothing more. Every reader must end (within its caps, at the end of the
// data or at an error) without crashing or reading out of bounds.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "nntp/IdNNTP.h"

namespace {

void Run(cvp::TIdNNTP& nntp, std::uint8_t op, std::int64_t expected) {
    std::vector<std::string> lines;
    std::string text;
    cvp::TIdMessage head;
    switch (op % 11) {
        case 0: nntp.SendCmd("NOOP"); break;
        case 1: nntp.SelectGroup("alt.test"); break;
        case 2: nntp.RequestOverviewFormat(lines); break;
        case 3: nntp.RequestOverview("1-100", lines); break;
        case 4: nntp.RequestOverview("5-", [](std::string_view) {}); break;
        case 5: nntp.RequestGroupList(); break;
        case 6: nntp.RequestNewGroups(0, true); break;
        case 7: nntp.GetArticleByNumber(text, 1, expected); break;
        case 8: nntp.GetArticleByMessageID("<a@b>", lines, expected); break;
        case 9: nntp.GetHeadByNumber(head, 1); break;
        default: nntp.PostArticle("Subject: x\r\n\r\nbody\r\n.\r\n"); break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
    ::shutdown(fds[1], SHUT_WR);  // the server has said all it will say
    {
        cvp::TIdNNTP nntp;
        nntp.OnNewsgroupList = [](std::string_view, std::uint64_t, std::uint64_t, std::string_view, bool& go) {
            go = true;
        };
        nntp.OnNewGroupsList = nntp.OnNewsgroupList;
        if (data[1] & 1) {
            // Small caps, so that the breaches are met often.
            nntp.MaxStatusLineBytes = 64;
            nntp.StatusCap = {3, 128};
            nntp.HeadCap = {8, 512};
            nntp.FormatCap = {4, 128};
            nntp.GroupListCap = {16, 1024};
            nntp.OverviewCap = {16, 2048};
            nntp.MaxInflatedBytes = 4096;
            nntp.MaxArticleBytes = 4096;
            nntp.SetMaxLineLength(256);
        }
        if (data[1] & 2) nntp.Username = "user", nntp.Password = "pw";
        nntp.Connection().Adopt(fds[0]);
        nntp.Connection().Unread(std::string_view(reinterpret_cast<const char*>(data + 3), size - 3));
        // Up to four commands in a row: a reply left half read would show in
        // the next one.
        const std::int64_t expected = data[2] * 4096;
        try {
            for (int i = 0; i < 4 && nntp.Connection().IsOpen(); ++i) Run(nntp, static_cast<std::uint8_t>(data[0] >> (2 * i)) ^ static_cast<std::uint8_t>(i), expected);
        } catch (const std::exception&) {
            // A refused reply is an answer too.
        }
    }  // closes fds[0]
    ::close(fds[1]);
    return 0;
}

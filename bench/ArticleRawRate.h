#pragma once
// A news server's own rate: every article read over 8 connections by the
// bare client, nothing kept; and the same through the program's NNTP client
// alone (TIdNNTP: its reads, its dot handling, its article buffer). The
// yardsticks beside the road's download figures.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "BareNntp.h"
#include "nntp/IdNNTP.h"

namespace cvp::bench {

// MB per second over the articles (Message-ID, size hint); 0 when one of
// them could not be read.
inline double ArticleRawRate(const std::string& host, int port,
                             const std::vector<std::pair<std::string, std::int64_t>>& articles) {
    std::vector<std::string> ids;
    ids.reserve(articles.size());
    for (const auto& a : articles)
        ids.push_back(a.first);
    const BareFetch f = BareArticleFetch(host, port, ids);
    return f.Ok ? static_cast<double>(f.Bytes) / f.Seconds / 1048576.0 : 0;
}

// The same through the program's NNTP client: seconds and bytes read.
inline BareFetch ClientArticleFetch(const std::string& host, int port,
                                    const std::vector<std::pair<std::string, std::int64_t>>& articles) {
    std::atomic<std::size_t> next{0};
    std::atomic<std::int64_t> read{0};
    std::atomic<bool> ok{true};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> readers;
    for (int c = 0; c < 8; ++c)
        readers.emplace_back([&] {
            try {
                TIdNNTP nntp;
                nntp.Host = host;
                nntp.Port = port;
                nntp.Connect(10000);
                nntp.SendCmd("MODE READER", {200, 201});
                std::string text;
                for (std::size_t i = next++; i < articles.size(); i = next++) {
                    nntp.GetArticleByMessageID(articles[i].first, text, articles[i].second);
                    read += static_cast<std::int64_t>(text.size());
                }
                nntp.Disconnect();
            } catch (const std::exception&) {
                ok = false;
            }
        });
    for (auto& t : readers)
        t.join();
    BareFetch f;
    f.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    f.Bytes = read;
    f.Ok = ok;
    return f;
}

}  // namespace cvp::bench

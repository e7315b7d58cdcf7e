#pragma once
// A news server's own rate: every article read over 8 connections by the
// client alone, nothing kept. The yardstick beside the road's download
// figures.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "nntp/IdNNTP.h"

namespace cvp::bench {

// MB per second over the articles (Message-ID, size hint).
inline double ArticleRawRate(const std::string& host, int port,
                             const std::vector<std::pair<std::string, std::int64_t>>& articles) {
    std::atomic<std::size_t> next{0};
    std::atomic<std::int64_t> read{0};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> readers;
    for (int c = 0; c < 8; ++c)
        readers.emplace_back([&] {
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
        });
    for (auto& t : readers)
        t.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return static_cast<double>(read.load()) / seconds / 1048576.0;
}

}  // namespace cvp::bench

#include "text/Polisher.h"

#include "core/RunLoop.h"
#include "fakes/MemorySecretStore.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"
#include "text/ChatReply.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <thread>

namespace {

using testsupport::LoopbackServer;
using text::AiService;
using text::Polisher;
using text::Preset;
using text::Style;
using text::Vocabulary;

// 20 user-perceived characters, with a spoken self-correction; local cleanup leaves it as it is.
const std::string correctionText = "Купи три нет четыре.";

/// `url` of a loopback server with its host written as an IPv4-mapped IPv6 address: the rule does not
/// count it as this machine, yet a request sent to it would still reach that server and be seen.
std::string mappedURL(const std::string& url, const std::string& scheme = "http") {
    return scheme + "://[::ffff:127.0.0.1]" + url.substr(url.rfind(':'));
}

std::string repeated(const std::string& piece, int times) {
    std::string result;
    for (int i = 0; i < times; ++i)
        result += piece;
    return result;
}

class PolisherTest : public ::testing::Test {
protected:
    void SetUp() override { store->put("sk-test"); }

    struct Result {
        std::string text;
        bool fallback = false;
        int calls = 0;
        bool onMainThread = false;
    };
    /// Polishes and turns the run loop until the completion has come, then a little longer to catch a
    /// second call.
    Result polish(const std::string& input, Preset preset, bool useAI, const Vocabulary& vocabulary = {}) {
        auto result = std::make_shared<Result>();
        auto main = std::this_thread::get_id();
        polisher->polish(input, preset, useAI, vocabulary, [result, main](std::string text, bool fallback) {
            *result = {std::move(text), fallback, result->calls + 1, std::this_thread::get_id() == main};
        });
        EXPECT_EQ(result->calls, 0) << "the completion came from inside polish";
        loop.runUntil([&] { return result->calls > 0; });
        loop.runFor(0.05);
        EXPECT_EQ(result->calls, 1);
        EXPECT_TRUE(result->onMainThread);
        return *result;
    }
    /// The correction's result when the service answers `answer`; nothing when the local text stayed.
    std::optional<std::string> correctionWith(const std::string& answer) {
        server.setRespond(LoopbackServer::reply(answer));
        auto result = polish(correctionText, Preset{}, true);
        EXPECT_FALSE(result.fallback);
        return result.text == correctionText ? std::nullopt : std::optional<std::string>(result.text);
    }

    core::RunLoop loop;
    LoopbackServer server;
    testsupport::ScopedEnv url{"RUVEX_VOICE_AI_URL", server.url()};
    testsupport::ScopedEnv model{"RUVEX_VOICE_AI_MODEL", std::nullopt};
    testsupport::TempDir dir;
    core::Defaults settings{dir / "settings.json"};
    std::shared_ptr<fakes::MemorySecretStore> store = std::make_shared<fakes::MemorySecretStore>();
    text::Keychain keychain{store};
    std::unique_ptr<Polisher> polisher = std::make_unique<Polisher>(loop, keychain, settings);
};

TEST_F(PolisherTest, RequestsCarryThePresetsPromptTemperatureAndTheKey) {
    server.setRespond(LoopbackServer::reply("  «Готовый пост.»\n"));
    auto result = polish("ну, давай завтра", Preset{Style::natural, false}, false);
    EXPECT_EQ(result.text, "Готовый пост.");
    EXPECT_FALSE(result.fallback);
    Vocabulary terms("Ruvex\nВальмо Фонд");
    polish("первый", Preset{Style::business, false}, false, terms);
    polish("третий", Preset{Style::asSpoken, true}, false);
    polish(correctionText, Preset{}, true);

    auto requests = server.chatRequests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].authorization, "Bearer sk-test");
    EXPECT_EQ(requests[0].contentType, "application/json");
    std::vector<nlohmann::json> bodies;
    for (const auto& request : requests)
        bodies.push_back(nlohmann::json::parse(request.body));
    EXPECT_EQ(bodies[0]["model"], "deepseek-chat");
    EXPECT_EQ(bodies[0]["stream"], false);
    EXPECT_EQ(bodies[0]["messages"][1],
              (nlohmann::json{{"role", "user"}, {"content", "<dictation>\nДавай завтра\n</dictation>"}}));
    const std::pair<double, std::string> expected[] = {
        {0.3, Polisher::prompt(Preset{Style::natural, false}, {})},
        {1.0, Polisher::prompt(Preset{Style::business, false}, terms.terms)},
        {0.3, Polisher::prompt(Preset{Style::asSpoken, true}, {})},
        {0.0, Polisher::correctionPrompt()},
    };
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        EXPECT_EQ(bodies[i]["temperature"], expected[i].first) << i;
        EXPECT_EQ(bodies[i]["messages"][0]["content"], expected[i].second) << i;
    }
    EXPECT_NE(expected[1].second.find("пиши их именно так: Ruvex, Вальмо Фонд."), std::string::npos);
    EXPECT_EQ(expected[0].second.find("названия"), std::string::npos) << "no names line without terms";
    // A correction sends the local text alone, without tags.
    EXPECT_EQ(bodies[3]["messages"][1]["content"], correctionText);
}

TEST_F(PolisherTest, RepliesThatAreNoAnswerAndFailedConnectionsFallBackToTheLocalText) {
    const std::vector<std::pair<int, std::string>> replies = {
        {500, LoopbackServer::body("\"ответ\"")},
        {401, "{\"error\":\"bad key\"}"},
        {200, ""},
        {200, "{\"choices\": ["},
        {200, "[1, 2]"},
        {200, "{\"choices\":[]}"},
        {200, "{\"choices\":{\"message\":{\"content\":\"x\"}}}"},
        {200, "{\"choices\":[\"x\"]}"},
        {200, "{\"choices\":[{\"message\":\"x\"}]}"},
        {200, LoopbackServer::body("42")},
        {200, LoopbackServer::body("null")},
        {200, LoopbackServer::body("\" « » \"")},
    };
    for (const auto& [status, body] : replies) {
        server.setRespond(LoopbackServer::raw(status, body));
        auto result = polish("ну, давай завтра", Preset{Style::natural, false}, false);
        EXPECT_EQ(result.text, "Давай завтра") << body;
        EXPECT_TRUE(result.fallback) << body;
        // A correction falls back without the mark.
        result = polish(correctionText, Preset{}, true);
        EXPECT_EQ(result.text, correctionText) << body;
        EXPECT_FALSE(result.fallback) << body;
    }
    EXPECT_EQ(server.chatRequests().size(), 2 * replies.size());

    LoopbackServer untrusted(true);
    for (const auto& address : {testsupport::unreachableURL(), untrusted.url()}) {
        testsupport::ScopedEnv other("RUVEX_VOICE_AI_URL", address);
        auto result = polish("ну, давай завтра", Preset{Style::friendly, true}, false);
        EXPECT_EQ(result.text, "Давай завтра") << address;
        EXPECT_TRUE(result.fallback) << address;
    }
    EXPECT_TRUE(untrusted.chatRequests().empty()) << "the handshake fails before any request is sent";
}

TEST_F(PolisherTest, AnswersAreAcceptedWithinTheirLengthBoundsAndGetTheDictionary) {
    // A correction: between two fifths and 1.15 of the length, in user-perceived characters.
    EXPECT_EQ(correctionWith(repeated("я", 8)), repeated("я", 8));
    EXPECT_EQ(correctionWith(repeated("я", 7)), std::nullopt);
    EXPECT_EQ(correctionWith(repeated("е\u0301", 23)), repeated("е\u0301", 23));
    EXPECT_EQ(correctionWith(repeated("я", 24)), std::nullopt);

    // A rewrite: at most three times the length plus 200; its tags and quotes go.
    const std::string hundred = repeated("а", 100);
    server.setRespond(LoopbackServer::reply(repeated("б", 500)));
    EXPECT_EQ(polish(hundred, Preset{Style::natural, false}, false).text, repeated("б", 500));
    server.setRespond(LoopbackServer::reply(repeated("б", 501)));
    EXPECT_TRUE(polish(hundred, Preset{Style::natural, false}, false).fallback);
    server.setRespond(LoopbackServer::reply("<dictation>\n«Пост.»\n</dictation>"));
    EXPECT_EQ(polish(hundred, Preset{Style::business, true}, false).text, "Пост.");
    server.setRespond(LoopbackServer::reply("<dictation>\n «» \n</dictation>"));
    EXPECT_TRUE(polish(hundred, Preset{Style::business, true}, false).fallback);

    // The text sent is already replaced, and so is the answer.
    Vocabulary vocabulary("в гид → в Git");
    server.setRespond(LoopbackServer::reply("Запушь в гид сегодня."));
    EXPECT_EQ(polish("запушь в гид завтра", Preset{Style::natural, false}, false, vocabulary).text,
              "Запушь в Git сегодня.");
    EXPECT_NE(server.chatRequests().back().body.find("Запушь в Git завтра"), std::string::npos);
}

TEST_F(PolisherTest, NoRequestWithoutTextSwitchOrSafeKey) {
    EXPECT_EQ(polish("ну, до пятницы, нет, до четверга", Preset{}, false).text, "До пятницы, нет, до четверга");
    EXPECT_EQ(polish("ну, давай завтра", Preset{}, true).text, "Давай завтра") << "no self-correction";
    auto result = polish("ээ мм", Preset{Style::business, false}, false);
    EXPECT_EQ(result.text, "");
    EXPECT_FALSE(result.fallback) << "a rewrite of nothing";
    // A key with a line break inside is never sent as headers.
    keychain.setAiKey(std::string("sk-1\r\nX-Injected: yes"));
    EXPECT_TRUE(polish("ну, давай завтра", Preset{Style::natural, false}, false).fallback);
    EXPECT_TRUE(server.chatRequests().empty());
}

TEST_F(PolisherTest, ALateCorrectionKeepsTheLocalTextAndGoingAwayWaitsForTheRequest) {
    server.setRespond(server.held(LoopbackServer::reply("Купи четыре.")));
    auto result = polish(correctionText, Preset{}, true);
    EXPECT_EQ(result.text, correctionText) << "answered after its timeout";
    server.release();

    // Requests run one after another on the polisher's queue; destroying it waits for them, and
    // their completions still arrive.
    server.setRespond(LoopbackServer::reply("ответ"));
    int delivered = 0;
    for (int i = 0; i < 3; ++i)
        polisher->polish("текст", Preset{Style::natural, false}, false, {}, [&](std::string, bool) { ++delivered; });
    polisher.reset();
    loop.runUntil([&] { return delivered == 3; });
    EXPECT_EQ(server.chatRequests().size(), 4u);
}

TEST_F(PolisherTest, ControlCharactersOfAnAnswerNeverReachTheText) {
    // A terminal would act on these: set its title, clear the screen, interrupt, colour.
    server.setRespond(LoopbackServer::reply("\x1b]0;title\x07Привет,\x1b[2J мир!\x03\r\nВторая\tстрока\xC2\x9B"
                                            "1m.\x7F\xC2\x85Конец\rещё\x0B\x0C"));
    EXPECT_EQ(polish("привет мир вторая строка конец", Preset{Style::natural, false}, false).text,
              "]0;titleПривет,[2J мир!\nВторая\tстрока1m.\nКонец\nещё");
    // Removed before the quotes are looked at.
    server.setRespond(LoopbackServer::reply("\x1b«Готово»\x07"));
    EXPECT_EQ(polish("готово", Preset{Style::natural, false}, false).text, "Готово");
    EXPECT_EQ(text::ChatReply::withoutControls("\xC2\x80\xC2\x9F\xC2\xA0\xE2\x80\xA8"), "\xC2\xA0\xE2\x80\xA8")
        << "only C1 itself: no-break space and the line separator stay";
}

TEST(ChatReply, TheKeyTravelsOnlyOverHttpsOrToThisMachine) {
    for (const char* url :
         {"https://api.deepseek.com", "HTTPS://example.org/v1/", "http://127.0.0.1:8080", "http://127.5.6.7/",
          "http://localhost:1234/api", "http://LocalHost", "http://[::1]:99/", "http://user:pass@127.0.0.1/"}) {
        EXPECT_TRUE(text::ChatReply::mayCarryKey(url)) << url;
    }
    for (const char* url :
         {"http://api.deepseek.com", "http://10.0.0.1", "http://127.0.0.1.example.org", "http://127.0.0.1@example.org/",
          "http://localhost.example.org", "http://[::2]", "http://128.0.0.1", "http://0.0.0.0", "ftp://127.0.0.1",
          "api.deepseek.com", "//127.0.0.1", "", "http://", "file:///tmp/key"}) {
        EXPECT_FALSE(text::ChatReply::mayCarryKey(url)) << url;
    }
    // This machine, whatever the scheme: no key needed there.
    for (const char* url : {"http://localhost:11434/v1", "https://127.0.0.1", "http://[::1]:8080"})
        EXPECT_TRUE(text::ChatReply::isLoopback(url)) << url;
    for (const char* url : {"https://api.deepseek.com", "http://[::ffff:127.0.0.1]", "ftp://127.0.0.1", "localhost"})
        EXPECT_FALSE(text::ChatReply::isLoopback(url)) << url;
}

TEST(PolisherText, UnquotedDropsWrappingQuotesAndSpace) {
    EXPECT_EQ(Polisher::unquoted("\n\t«Привет, мир»\n\n"), "Привет, мир");
    EXPECT_EQ(Polisher::unquoted("«\"“ вложенные ”\"»"), "вложенные");
    EXPECT_EQ(Polisher::unquoted("\""), "\"");
    EXPECT_EQ(Polisher::unquoted("\"\""), "");
    EXPECT_EQ(Polisher::unquoted("«не пара\""), "«не пара\"");
    EXPECT_EQ(Polisher::unquoted("«один» и «два»"), "один» и «два");
    // A quote carrying a combining mark is another character.
    EXPECT_EQ(Polisher::unquoted("\"\u0301текст\""), "\"\u0301текст\"");
}

TEST_F(PolisherTest, AServerOnThisMachineNeedsNoKeyTheModelIsTheSettingsAndPlainHttpElsewhereIsRefused) {
    // The settings name the service; the environment overrides each part.
    testsupport::ScopedEnv unset("RUVEX_VOICE_AI_URL", std::nullopt);
    EXPECT_EQ(AiService::saved(settings).endpoint(), "https://api.deepseek.com/chat/completions");
    settings.setString("aiURL", server.url() + "/");
    settings.setString("aiModel", "qwen2.5-7b-instruct");
    EXPECT_EQ(AiService::saved(settings).endpoint(), server.url() + "/chat/completions");

    // No key stored: the local server is asked all the same, without an Authorization header.
    keychain.setAiKey(std::nullopt);
    server.setRespond(LoopbackServer::reply("Купи четыре."));
    EXPECT_EQ(polish("ну, давай завтра", Preset{Style::business, false}, false).text, "Купи четыре.");
    testsupport::ScopedEnv other("RUVEX_VOICE_AI_MODEL", "llama");
    EXPECT_EQ(polish(correctionText, Preset{}, true).text, "Купи четыре.");
    std::optional<Polisher::CheckResult> checked;
    polisher->check(AiService::saved(settings), [&](Polisher::CheckResult result) { checked = result; });
    loop.runUntil([&] { return checked.has_value(); });
    EXPECT_TRUE(checked->answered);
    EXPECT_EQ(checked->says, "Сервер ответил: «Купи четыре.»");
    auto requests = server.chatRequests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].authorization, "");
    EXPECT_EQ(nlohmann::json::parse(requests[0].body)["model"], "qwen2.5-7b-instruct");
    EXPECT_EQ(nlohmann::json::parse(requests[1].body)["model"], "llama");
    EXPECT_EQ(nlohmann::json::parse(requests[2].body)["model"], "llama");

    // Plain http to another host is refused before anything is sent, key or not; the check says why.
    keychain.setAiKey(std::string("sk-test"));
    settings.setString("aiURL", mappedURL(server.url()));
    EXPECT_TRUE(polish("ну, давай завтра", Preset{Style::natural, false}, false).fallback);
    checked.reset();
    polisher->check(AiService::saved(settings), [&](Polisher::CheckResult result) { checked = result; });
    loop.runUntil([&] { return checked.has_value(); });
    EXPECT_FALSE(checked->answered);
    EXPECT_NE(checked->says.find("не подходит: без https"), std::string::npos) << checked->says;
    EXPECT_EQ(server.chatRequests().size(), 3u);
}

} // namespace

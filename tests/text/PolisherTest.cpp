#include "text/Polisher.h"

#include "core/RunLoop.h"
#include "fakes/MemorySecretStore.h"
#include "support/ChatServer.h"
#include "support/TempDir.h"
#include "text/ChatReply.h"
#include "text/Keychain.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace {

using testsupport::ChatServer;
using text::Keychain;
using text::Polisher;
using text::Preset;
using text::Style;
using text::Vocabulary;

// 20 user-perceived characters, with a spoken self-correction; local cleanup leaves it as it is.
const std::string correctionText = "Купи три нет четыре.";

std::string repeated(const std::string& piece, int times) {
    std::string result;
    for (int i = 0; i < times; ++i) {
        result += piece;
    }
    return result;
}

class PolisherTest : public ::testing::Test {
protected:
    void SetUp() override {
        store->put("app.ruvex.voice", "deepseek", "sk-test");
        Keychain::useStore(store);
        setenv("RUVEX_VOICE_AI_URL", server.url().c_str(), 1);
    }
    void TearDown() override {
        Keychain::useStore(nullptr);
        unsetenv("RUVEX_VOICE_AI_URL");
    }

    struct Result {
        std::string text;
        bool fallback = false;
        int calls = 0;
        bool onMainThread = false;
    };

    /// Polishes and turns the run loop until the completion has come, then a little longer to catch
    /// a second call.
    Result polish(const std::string& input, Preset preset, bool useAI, const Vocabulary& vocabulary = {}) {
        auto result = std::make_shared<Result>();
        auto main = std::this_thread::get_id();
        Polisher::polish(loop, input, preset, useAI, vocabulary, [result, main](std::string text, bool fallback) {
            result->text = std::move(text);
            result->fallback = fallback;
            result->onMainThread = std::this_thread::get_id() == main;
            ++result->calls;
        });
        EXPECT_EQ(result->calls, 0) << "the completion came from inside polish";
        loop.runUntil([&] { return result->calls > 0; });
        loop.runFor(0.1);
        EXPECT_EQ(result->calls, 1);
        EXPECT_TRUE(result->onMainThread);
        return *result;
    }

    /// A rewrite's reported answer.
    std::optional<std::string> rewrite(const std::string& input, Preset preset) {
        std::optional<std::optional<std::string>> reported;
        Polisher::rewrite(input, preset, {}, "sk-test", [this, &reported](std::optional<std::string> answer) {
            loop.post([&reported, answer] { reported = answer; });
        });
        loop.runUntil([&] { return reported.has_value(); });
        return *reported;
    }

    std::optional<std::string> correctionWith(const std::string& answer) {
        server.setRespond(ChatServer::reply(answer));
        auto result = polish(correctionText, Preset{}, true);
        EXPECT_FALSE(result.fallback);
        return result.text == correctionText ? std::nullopt : std::optional<std::string>(result.text);
    }

    core::RunLoop loop;
    ChatServer server;
    std::shared_ptr<fakes::MemorySecretStore> store = std::make_shared<fakes::MemorySecretStore>();
};

TEST_F(PolisherTest, RequestsCarryThePresetsPromptAndTemperature) {
    server.setRespond(ChatServer::reply("  «Готовый пост.»\n"));
    auto result = polish("ну, давай завтра", Preset{Style::natural, false}, false);
    EXPECT_EQ(result.text, "Готовый пост.");
    EXPECT_FALSE(result.fallback);
    Vocabulary terms("Ruvex\nВальмо Фонд");
    polish("первый", Preset{Style::business, false}, false, terms);
    polish("второй", Preset{Style::friendly, true}, false, terms);
    polish("третий", Preset{Style::asSpoken, true}, false);
    polish(correctionText, Preset{}, true);

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[0].path, "/chat/completions");
    EXPECT_EQ(requests[0].authorization, "Bearer sk-test");
    EXPECT_EQ(requests[0].contentType, "application/json");
    EXPECT_EQ(requests[0].body.find('\n'), std::string::npos) << "the body is compact";
    std::vector<nlohmann::json> bodies;
    for (const auto& request : requests) {
        bodies.push_back(nlohmann::json::parse(request.body));
    }
    EXPECT_EQ(bodies[0].size(), 4u);
    EXPECT_EQ(bodies[0]["model"], "deepseek-chat");
    EXPECT_EQ(bodies[0]["stream"], false);
    EXPECT_EQ(bodies[0]["messages"],
              (nlohmann::json{{{"role", "system"}, {"content", Polisher::prompt(Preset{Style::natural, false}, {})}},
                              {{"role", "user"}, {"content", "<dictation>\nДавай завтра\n</dictation>"}}}));
    const std::pair<double, std::string> expected[] = {
        {0.3, Polisher::prompt(Preset{Style::natural, false}, {})},
        {1.0, Polisher::prompt(Preset{Style::business, false}, terms.terms)},
        {1.0, Polisher::prompt(Preset{Style::friendly, true}, terms.terms)},
        {0.3, Polisher::prompt(Preset{Style::asSpoken, true}, {})},
        {0.0, Polisher::correctionPrompt()},
    };
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        EXPECT_EQ(bodies[i]["temperature"], expected[i].first) << i;
        EXPECT_EQ(bodies[i]["messages"][0]["content"], expected[i].second) << i;
    }
    // A correction sends the local text alone, without tags.
    EXPECT_EQ(bodies[4]["messages"][1]["content"], correctionText);
}

TEST_F(PolisherTest, RepliesThatAreNoAnswerFallBackToTheLocalText) {
    const Preset natural{Style::natural, false};
    struct Case {
        const char* what;
        ChatServer::Respond respond;
        bool rewriteOnly = false; // a correction keeps tags: they are a rewrite's wrapping
    };
    std::vector<Case> cases = {
        {"status 500", ChatServer::raw(500, ChatServer::body("ответ"))},
        {"status 201", ChatServer::raw(201, ChatServer::body("ответ"))},
        {"status 401", ChatServer::raw(401, "{\"error\":\"bad key\"}")},
        {"no body", ChatServer::raw(200, "")},
        {"invalid JSON", ChatServer::raw(200, "{\"choices\": [")},
        {"not an object", ChatServer::raw(200, "[1, 2]")},
        {"no choices", ChatServer::raw(200, "{\"id\":1}")},
        {"empty choices", ChatServer::raw(200, "{\"choices\":[]}")},
        {"choices not an array", ChatServer::raw(200, "{\"choices\":{\"message\":{\"content\":\"x\"}}}")},
        {"choice not an object", ChatServer::raw(200, "{\"choices\":[\"x\"]}")},
        {"no message", ChatServer::raw(200, "{\"choices\":[{\"text\":\"x\"}]}")},
        {"message not an object", ChatServer::raw(200, "{\"choices\":[{\"message\":\"x\"}]}")},
        {"content not a string", ChatServer::raw(200, ChatServer::body(42))},
        {"content null", ChatServer::raw(200, ChatServer::body(nullptr))},
        {"content empty", ChatServer::reply("")},
        {"content only quotes and spaces", ChatServer::reply(" « » ")},
        {"content only tags", ChatServer::reply("<dictation></dictation>"), true},
        {"content tags around blanks", ChatServer::reply("<dictation>\n «» \n</dictation>"), true},
    };
    std::size_t sent = 0;
    for (const auto& c : cases) {
        server.setRespond(c.respond);
        auto result = polish("ну, давай завтра", natural, false);
        EXPECT_EQ(result.text, "Давай завтра") << c.what;
        EXPECT_TRUE(result.fallback) << c.what;
        ++sent;
        if (c.rewriteOnly) {
            continue;
        }
        // A correction falls back without the mark.
        ++sent;
        result = polish(correctionText, Preset{}, true);
        EXPECT_EQ(result.text, correctionText) << c.what;
        EXPECT_FALSE(result.fallback) << c.what;
    }
    EXPECT_EQ(server.requests().size(), sent);
}

TEST_F(PolisherTest, DroppedRefusedAndUntrustedConnectionsFallBack) {
    testsupport::DroppingServer dropping;
    testsupport::TempDir dir;
    auto certificate = (dir / "cert.pem").string();
    auto key = (dir / "key.pem").string();
    ASSERT_EQ(std::system(("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -addext "
                           "subjectAltName=IP:127.0.0.1 -keyout '" +
                           key + "' -out '" + certificate + "' 2>/dev/null")
                              .c_str()),
              0);
    ChatServer untrusted(certificate, key, ChatServer::reply("Ответ ИИ."));
    for (const auto& url : {dropping.url(), testsupport::unreachableURL(), untrusted.url()}) {
        SCOPED_TRACE(url);
        setenv("RUVEX_VOICE_AI_URL", url.c_str(), 1);
        auto result = polish("ну, давай завтра", Preset{Style::friendly, true}, false);
        EXPECT_EQ(result.text, "Давай завтра");
        EXPECT_TRUE(result.fallback);
        result = polish(correctionText, Preset{}, true);
        EXPECT_EQ(result.text, correctionText);
        EXPECT_FALSE(result.fallback);
    }
    EXPECT_GE(dropping.connections(), 1);
    // The handshake fails before any request is sent.
    EXPECT_TRUE(untrusted.requests().empty());
}

TEST_F(PolisherTest, ACorrectionAnsweredAfterItsTimeoutKeepsTheLocalText) {
    server.setRespond(server.heldUntilReleased(ChatServer::reply("Купи четыре.")));
    auto result = polish(correctionText, Preset{}, true);
    server.release();
    EXPECT_EQ(result.text, correctionText);
    EXPECT_FALSE(result.fallback);
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(PolisherTest, CorrectionAcceptsAnswersBetweenTwoFifthsAndOnePointOneFiveOfTheLength) {
    EXPECT_EQ(correctionWith(repeated("я", 8)), repeated("я", 8));
    EXPECT_EQ(correctionWith(repeated("я", 7)), std::nullopt);
    EXPECT_EQ(correctionWith(repeated("я", 23)), repeated("я", 23));
    EXPECT_EQ(correctionWith(repeated("я", 24)), std::nullopt);
    // Lengths are user-perceived characters: an accented letter is one.
    EXPECT_EQ(correctionWith(repeated("е\u0301", 23)), repeated("е\u0301", 23));
    EXPECT_EQ(correctionWith("Купи четыре."), "Купи четыре.");
}

TEST_F(PolisherTest, RewriteAcceptsUpToThreeTimesTheLengthPlusTwoHundred) {
    const std::string hundred = repeated("а", 100);
    server.setRespond(ChatServer::reply(repeated("б", 500)));
    EXPECT_EQ(rewrite(hundred, Preset{Style::natural, false}), repeated("б", 500));
    server.setRespond(ChatServer::reply(repeated("б", 501)));
    EXPECT_EQ(rewrite(hundred, Preset{Style::natural, false}), std::nullopt);
    // Tags go, quotes inside them go too.
    server.setRespond(ChatServer::reply("<dictation>\n«Пост.»\n</dictation>"));
    EXPECT_EQ(rewrite(hundred, Preset{Style::business, true}), "Пост.");
    server.setRespond(ChatServer::reply("<dictation></dictation>"));
    EXPECT_EQ(rewrite(hundred, Preset{Style::business, true}), std::nullopt);
}

TEST_F(PolisherTest, ControlCharactersOfAnAnswerNeverReachTheText) {
    // A terminal would act on these: set its title, clear the screen, interrupt, colour.
    server.setRespond(ChatServer::reply("\x1b]0;title\x07Привет,\x1b[2J мир!\x03\r\nВторая\tстрока\xC2\x9B"
                                        "1m.\x7F\xC2\x85Конец\rещё\x0B\x0C"));
    EXPECT_EQ(rewrite("привет мир вторая строка конец", Preset{Style::natural, false}),
              "]0;titleПривет,[2J мир!\nВторая\tстрока1m.\nКонец\nещё");
    // Removed before the quotes are looked at.
    server.setRespond(ChatServer::reply("\x1b«Готово»\x07"));
    EXPECT_EQ(rewrite("готово", Preset{Style::natural, false}), "Готово");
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
}

TEST_F(PolisherTest, AnswersGetTheDictionaryReplacements) {
    Vocabulary vocabulary("в гид → в Git");
    server.setRespond(ChatServer::reply("Запушь в гид сегодня."));
    auto result = polish("запушь в гид завтра", Preset{Style::natural, false}, false, vocabulary);
    EXPECT_EQ(result.text, "Запушь в Git сегодня.");
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    // The text sent is already replaced.
    EXPECT_NE(requests[0].body.find("Запушь в Git завтра"), std::string::npos);

    server.setRespond(ChatServer::reply("Купи в гид."));
    result = polish("Купи три нет четыре в гид.", Preset{}, true, vocabulary);
    EXPECT_EQ(result.text, "Купи в Git.");
}

TEST_F(PolisherTest, NoRequestWithoutKeyWithoutTextOrWithoutTheSwitch) {
    // The plain preset with the switch off never contacts the service.
    auto result = polish("ну, до пятницы, нет, до четверга", Preset{}, false);
    EXPECT_EQ(result.text, "До пятницы, нет, до четверга");
    EXPECT_FALSE(result.fallback);
    // Nor with the switch on when there is no self-correction.
    result = polish("ну, давай завтра", Preset{}, true);
    EXPECT_EQ(result.text, "Давай завтра");
    EXPECT_FALSE(result.fallback);
    // A rewrite of nothing.
    result = polish("ээ мм", Preset{Style::business, false}, false);
    EXPECT_EQ(result.text, "");
    EXPECT_FALSE(result.fallback);

    Keychain::setAiKey(std::nullopt);
    result = polish("ну, давай завтра", Preset{Style::business, false}, false);
    EXPECT_EQ(result.text, "Давай завтра");
    EXPECT_TRUE(result.fallback);
    result = polish(correctionText, Preset{}, true);
    EXPECT_EQ(result.text, correctionText);
    EXPECT_FALSE(result.fallback);

    EXPECT_TRUE(server.requests().empty());
}

TEST_F(PolisherTest, AKeyWithALineBreakInsideIsNeverSentAsHeaders) {
    Keychain::setAiKey(std::string("sk-1\r\nX-Injected: yes"));
    ASSERT_EQ(Keychain::aiKey(), "sk-1\r\nX-Injected: yes");
    auto result = polish("ну, давай завтра", Preset{Style::natural, false}, false);
    EXPECT_EQ(result.text, "Давай завтра");
    EXPECT_TRUE(result.fallback);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(PolisherTest, ManyRequestsInFlightEachGetTheirOwnAnswer) {
    server.setRespond([](const httplib::Request& request, httplib::Response& response) {
        auto body = nlohmann::json::parse(request.body);
        std::string text = body["messages"][1]["content"];
        response.set_content(ChatServer::body("ответ на " + text.substr(std::string("<dictation>\n").size(), 2)),
                             "application/json");
    });
    constexpr int count = 6;
    std::vector<std::optional<std::string>> results(count);
    int delivered = 0;
    for (int i = 0; i < count; ++i) {
        Polisher::polish(loop, std::to_string(10 + i), Preset{Style::natural, false}, false, {},
                         [&results, &delivered, i](std::string text, bool) {
                             results[i] = std::move(text);
                             ++delivered;
                         });
    }
    loop.runUntil([&] { return delivered == count; });
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(results[i], "ответ на " + std::to_string(10 + i));
    }
}

TEST(PolisherText, UnquotedDropsWrappingQuotesAndSpace) {
    EXPECT_EQ(Polisher::unquoted(" «Привет, мир» "), "Привет, мир");
    EXPECT_EQ(Polisher::unquoted("\n\t«Привет, мир»\n\n"), "Привет, мир");
    EXPECT_EQ(Polisher::unquoted("«\"“ вложенные ”\"»"), "вложенные");
    EXPECT_EQ(Polisher::unquoted("\""), "\"");
    EXPECT_EQ(Polisher::unquoted("«"), "«");
    EXPECT_EQ(Polisher::unquoted("\"\""), "");
    EXPECT_EQ(Polisher::unquoted("«не пара\""), "«не пара\"");
    EXPECT_EQ(Polisher::unquoted("«один» и «два»"), "один» и «два");
    // A quote carrying a combining mark is another character.
    EXPECT_EQ(Polisher::unquoted("\"\u0301текст\""), "\"\u0301текст\"");
    EXPECT_EQ(Polisher::unquoted(""), "");
}

TEST(PolisherText, PromptsCarryTheNamesLineOnlyWithTerms) {
    const std::vector<std::string> terms = {"Ruvex", "Вальмо Фонд"};
    auto russian = Polisher::prompt(Preset{Style::natural, false}, terms);
    EXPECT_NE(russian.find("\nЕсли в тексте встречаются эти названия, пиши их именно так: Ruvex, Вальмо Фонд. Сами по "
                           "себе их не добавляй.\nВерни только готовый текст, без тегов, кавычек и пояснений."),
              std::string::npos);
    auto plain = Polisher::prompt(Preset{Style::natural, false}, {});
    EXPECT_EQ(plain.find("названия"), std::string::npos);
    EXPECT_EQ(std::count(plain.begin(), plain.end(), '\n'), 6);
    EXPECT_EQ(std::count(russian.begin(), russian.end(), '\n'), 7);
    EXPECT_EQ(plain.rfind("Внутри <dictation> текст, который человек надиктовал голосом по-русски", 0), 0u);
    EXPECT_NE(plain.find("\nУбери слова-паразиты и повторы."), std::string::npos);
    EXPECT_NE(Polisher::prompt(Preset{Style::business, false}, {}).find("\nПерепиши в деловом тоне"),
              std::string::npos);
    EXPECT_NE(Polisher::prompt(Preset{Style::friendly, false}, {}).find("\nПерепиши в дружеском тоне"),
              std::string::npos);
    // asSpoken rewrites only in English; its Russian prompt is the natural one.
    EXPECT_EQ(Polisher::prompt(Preset{Style::asSpoken, false}, terms), russian);

    auto english = Polisher::prompt(Preset{Style::business, true}, terms);
    EXPECT_NE(
        english.find("\nTone: business. Clear, confident and concise, no corporate jargon, no filler.\nDrop filler"),
        std::string::npos);
    EXPECT_NE(english.find("keep only the corrected version (\"four\"; \"by Thursday\"), never both.\n"),
              std::string::npos);
    EXPECT_NE(english.find("\nIf the dictation mentions any of these names, spell them exactly like this: Ruvex, "
                           "Вальмо Фонд. Never add them otherwise.\nReturn only the post text, without tags, quotes "
                           "or comments."),
              std::string::npos);
    EXPECT_EQ(english.back(), '.');
    auto englishPlain = Polisher::prompt(Preset{Style::asSpoken, true}, {});
    EXPECT_EQ(std::count(englishPlain.begin(), englishPlain.end(), '\n'), 7);
    EXPECT_NE(englishPlain.find("Turn it into that post in English.\nIf it is a question"), std::string::npos);
    EXPECT_NE(englishPlain.find("\nStay close to the author's own words"), std::string::npos);

    EXPECT_EQ(Polisher::correctionPrompt().find('\n'), std::string::npos);
    EXPECT_EQ(Polisher::correctionPrompt().rfind("Ты правишь надиктованный текст.", 0), 0u);
}

TEST(PolisherText, TheBaseURLComesFromTheEnvironment) {
    unsetenv("RUVEX_VOICE_AI_URL");
    EXPECT_EQ(Polisher::endpoint(), "https://api.deepseek.com/chat/completions");
    setenv("RUVEX_VOICE_AI_URL", "http://127.0.0.1:8080/v1/", 1);
    EXPECT_EQ(Polisher::endpoint(), "http://127.0.0.1:8080/v1/chat/completions");
    unsetenv("RUVEX_VOICE_AI_URL");
}

} // namespace

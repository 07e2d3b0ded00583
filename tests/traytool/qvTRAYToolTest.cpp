#include "qvTRAYTool.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qvTESTFakeNotificationArea.h"

namespace {

using qvTEST::FakeNotificationArea;
using qvTRAY::Generation;

const Generation kGenerations[] = {Generation::Older, Generation::Newer};

int generationNumber(Generation generation) { return static_cast<int>(generation); }

// Runs the tool of the generation with the arguments (after the program name) over the fake.
int runTool(Generation generation, FakeNotificationArea* area, const std::vector<const char*>& arguments,
            std::string* errors = nullptr) {
    // The area belongs to the test; the tool only borrows it.
    std::shared_ptr<qvTRAY::NotificationArea> borrowed(area, [](qvTRAY::NotificationArea*) {});
    qvTRAY::Tool tool(generation, borrowed);
    std::vector<const char*> argv{qvTRAY::Tool::programName(generation)};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::ostringstream stream;
    const int code = tool.run(static_cast<int>(argv.size()), argv.data(), stream);
    if (errors != nullptr) *errors = stream.str();
    return code;
}

// The icons of one desktop: the client's, one holding its name, one differing in case only,
// one without a name, and another program's.
void addDesktopIcons(FakeNotificationArea& area) {
    for (const char* name : {"Quenvar VPN", "x Quenvar VPN y", "quenvar vpn", static_cast<const char*>(nullptr),
                             "Other Program"}) {
        area.addItem(name);
    }
}

struct MatchCase {
    const char* matchText;
    std::vector<std::string> matched;  // in the order the service reported them
};

// Every generation, with the items reported on the caller's thread or another one: the
// matching items, and only those, are handed back once each, as copies with the new
// preference; the service's records are left as they were.
TEST(TrayTool, SetsThePreferenceOfMatchingItemsOnCopies) {
    const MatchCase cases[] = {
        {"Quenvar VPN", {"Quenvar VPN", "x Quenvar VPN y"}},
        {"quenvar vpn", {"quenvar vpn"}},
        {"", {"Quenvar VPN", "x Quenvar VPN y", "quenvar vpn", "Other Program"}},
        {"Quenvar VPN!", {}},
    };
    for (Generation generation : kGenerations) {
        for (bool onThread : {false, true}) {
            for (const MatchCase& c : cases) {
                SCOPED_TRACE(std::string("Pindock") + std::to_string(generationNumber(generation)) +
                             (onThread ? " other thread" : " same thread") + " match \"" + c.matchText + "\"");
                FakeNotificationArea area;
                area.deliverOnThread = onThread;
                addDesktopIcons(area);

                EXPECT_EQ(runTool(generation, &area, {c.matchText, "2"}), 0);

                const auto calls = area.preferenceCalls();
                ASSERT_EQ(calls.size(), c.matched.size());
                for (size_t i = 0; i < calls.size(); ++i) {
                    const auto& call = calls[i];
                    EXPECT_EQ(call.programName, c.matched[i]);
                    EXPECT_EQ(call.generation, generationNumber(generation));
                    EXPECT_EQ(call.thread != std::this_thread::get_id(), onThread);
                    EXPECT_EQ(call.record.preference, 2u);
                    // A copy: not one of the service's records, and every other field kept.
                    const qvTRAY::Item* original = nullptr;
                    for (const qvTRAY::Item& item : area.items()) {
                        EXPECT_NE(call.passed, &item);
                        if (item.programName != nullptr && call.programName == item.programName) original = &item;
                    }
                    ASSERT_NE(original, nullptr);
                    EXPECT_EQ(call.record.programName, original->programName);
                    EXPECT_EQ(call.record.pointer4, original->pointer4);
                    EXPECT_EQ(call.record.value8, original->value8);
                    EXPECT_EQ(call.record.value12, original->value12);
                    EXPECT_EQ(call.record.value20, original->value20);
                    EXPECT_EQ(call.record.guid24, original->guid24);
                }
                for (const qvTRAY::Item& item : area.items()) EXPECT_EQ(item.preference, 7u);
            }
        }
    }
}

TEST(TrayTool, PassesThePreferenceAsRead) {
    for (const auto& [text, expected] : std::vector<std::pair<const char*, uint32_t>>{{"2.9", 2}, {"abc", 0}}) {
        FakeNotificationArea area;
        area.addItem("Quenvar VPN");
        EXPECT_EQ(runTool(Generation::Newer, &area, {"Quenvar VPN", text}), 0);
        const auto calls = area.preferenceCalls();
        ASSERT_EQ(calls.size(), 1u) << text;
        EXPECT_EQ(calls[0].record.preference, expected) << text;
    }
}

struct GenerationCase {
    Generation generation;
    qvTRAY::Guid interfaceId;
    bool valueGiven;
    uint32_t value;
};

// The only differences between the builds: the interface asked for and the register call's
// form (the newer one passes 10). Both ask for the service class from a local server, after
// joining the thread to the runtime.
TEST(TrayTool, EachGenerationAsksForItsInterfaceAndRegistersInItsForm) {
    const GenerationCase cases[] = {
        {Generation::Older, qvTRAY::kOlderServiceInterface, false, 0},
        {Generation::Newer, qvTRAY::kNewerServiceInterface, true, 10},
    };
    for (const GenerationCase& c : cases) {
        SCOPED_TRACE(generationNumber(c.generation));
        FakeNotificationArea area;
        EXPECT_EQ(runTool(c.generation, &area, {"Quenvar VPN", "2"}), 0);
        EXPECT_EQ(area.initialiseCalls(), 1);
        ASSERT_EQ(area.creates().size(), 1u);
        EXPECT_EQ(area.creates()[0].classId, qvTRAY::kNotificationAreaClass);
        EXPECT_EQ(area.creates()[0].context, qvTRAY::kLocalServer);
        EXPECT_EQ(area.creates()[0].interfaceId, c.interfaceId);
        ASSERT_EQ(area.registrations().size(), 1u);
        const auto& registration = area.registrations()[0];
        EXPECT_EQ(registration.generation, generationNumber(c.generation));
        EXPECT_EQ(registration.valueGiven, c.valueGiven);
        EXPECT_EQ(registration.value, c.value);
        EXPECT_TRUE(registration.callbackAnswered);
    }
}

struct NoServiceCase {
    const char* name;
    bool registered;
    bool offersOlder;
    bool offersNewer;
    bool createsNull;
};

// Without a service of the build's generation the tool ends with 0 and calls nothing more.
TEST(TrayTool, WithoutAServiceEndsAtOnceWithZero) {
    const NoServiceCase cases[] = {
        {"class not registered", false, true, true, false},
        {"no older interface", true, false, true, false},
        {"no newer interface", true, true, false, false},
        {"created nothing", true, true, true, true},
    };
    for (const NoServiceCase& c : cases) {
        for (Generation generation : kGenerations) {
            SCOPED_TRACE(std::string(c.name) + " Pindock" + std::to_string(generationNumber(generation)));
            FakeNotificationArea area;
            area.registered = c.registered;
            area.offersOlder = c.offersOlder;
            area.offersNewer = c.offersNewer;
            area.createsNull = c.createsNull;
            addDesktopIcons(area);
            const bool offered = c.registered && !c.createsNull &&
                                 (generation == Generation::Older ? c.offersOlder : c.offersNewer);

            EXPECT_EQ(runTool(generation, &area, {"Quenvar VPN", "2"}), 0);
            EXPECT_EQ(area.creates().size(), 1u);
            EXPECT_EQ(area.registrations().size(), offered ? 1u : 0u);
            EXPECT_EQ(area.preferenceCalls().size(), offered ? 2u : 0u);
        }
    }
}

TEST(TrayTool, OnLinuxNoServiceIsRegistered) {
    const auto area = qvTRAY::systemNotificationArea();
    void* object = &object;
    EXPECT_EQ(area->createInstance(qvTRAY::kNotificationAreaClass, qvTRAY::kLocalServer,
                                   qvTRAY::kNewerServiceInterface, &object),
              qvTRAY::kClassNotRegistered);
    EXPECT_EQ(object, nullptr);
    for (Generation generation : kGenerations) {
        qvTRAY::Tool tool(generation, area);
        const char* argv[] = {"Pindock", "Quenvar VPN", "2"};
        std::ostringstream errors;
        EXPECT_EQ(tool.run(3, argv, errors), 0);
        EXPECT_EQ(errors.str(), "");
    }
}

// Fewer than two arguments: the usage line and a non-zero exit, and the service untouched.
TEST(TrayTool, MissingArgumentsGiveTheUsageLine) {
    const std::vector<std::vector<const char*>> cases = {{}, {"Quenvar VPN"}};
    for (Generation generation : kGenerations) {
        for (const auto& arguments : cases) {
            FakeNotificationArea area;
            std::string errors;
            EXPECT_EQ(runTool(generation, &area, arguments, &errors), qvTRAY::Tool::kUsageExitCode);
            EXPECT_EQ(errors, std::string("usage: ") + qvTRAY::Tool::programName(generation) +
                                  " <text to match> <preference>\n");
            EXPECT_EQ(area.initialiseCalls(), 0);
            EXPECT_TRUE(area.creates().empty());
        }
        // No arguments at all, not even the program's name.
        qvTRAY::Tool tool(generation, std::make_shared<FakeNotificationArea>());
        const char* none[] = {nullptr};
        std::ostringstream errors;
        EXPECT_EQ(tool.run(0, none, errors), qvTRAY::Tool::kUsageExitCode);
    }
}

}  // namespace

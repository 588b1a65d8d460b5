#include "tests/win32-demo/message_box.h"

#include "tests/win32-demo/window_facts.h"

#include <gtest/gtest.h>

namespace inspect {

// Gives nullptr when the wait runs out; WaitUntil has recorded the failure by then.
HWND WaitForMessageBox(const DemoProcess &demo, const std::string &title) {
    HWND box = nullptr;
    WaitUntil([&] { return (box = demo.TopLevelTitled(title)) != nullptr; },
              "a message box titled \"" + title + "\"");
    return box;
}

MessageBoxFacts ReadMessageBox(HWND box) {
    MessageBoxFacts facts;
    for (HWND child : ChildrenOf(box)) {
        if (!IsWindowVisible(child))
            continue;
        const std::string className = ClassOf(child);
        if (lstrcmpiA(className.c_str(), "Button") == 0) {
            facts.buttons.push_back(TextOf(child));
        } else if (lstrcmpiA(className.c_str(), "Static") == 0) {
            // An icon is a static control too, told apart by its type bits. Empty statics are
            // skipped so that they cannot overwrite the message.
            if ((StyleOf(child) & SS_TYPEMASK) == SS_ICON)
                facts.showsIcon = facts.showsIcon || Ask(child, STM_GETICON) != 0;
            else if (!TextOf(child).empty())
                facts.text = TextOf(child);
        }
    }
    return facts;
}

void CheckAndDismissError(HWND box, const std::string &text) {
    // A box that never came was already reported by the wait.
    if (box == nullptr)
        return;
    const MessageBoxFacts facts = ReadMessageBox(box);
    // These checks do not stop the function, so the box is dismissed even when its contents are
    // wrong.
    EXPECT_EQ(facts.text, text) << "message box text";
    EXPECT_EQ(facts.buttons.size(), 1u) << "buttons in the message box";
    if (!facts.buttons.empty()) {
        EXPECT_EQ(facts.buttons.front(), "OK") << "the message box's button";
    }
    EXPECT_FALSE(facts.showsIcon) << "the message box shows no icon";
    Press(GetDlgItem(box, IDOK));
    WaitUntil([box] { return !IsWindow(box); }, "the message box to go");
}

} // namespace inspect

import QtQuick
import QtTest
import Plotboard
import Plotboard.Core

// The sidebar's small components on their own: the row picker, the header, the article button,
// the jump footer and the fading label.
Item {
    id: scene
    width: 390
    height: 400

    Component {
        id: pickerComponent
        RowPicker {
            width: 390
        }
    }

    Component {
        id: headerComponent
        SidebarHeader {
            width: 390
            height: 48
        }
    }

    Component {
        id: articleButtonComponent
        ArticleButton {
            width: 300
        }
    }

    Component {
        id: footerComponent
        PersonJumpFooter {
            width: 390
        }
    }

    Component {
        id: labelComponent
        FadingButtonLabel {}
    }

    function sections(count) {
        const list = []
        for (let i = 0; i < count; ++i)
            list.push({ id: i === count - 1 ? "_ungrouped" : "row" + i, title: "Row " + i, count: i })
        return list
    }

    function findByName(item, name) {
        if (item.objectName === name)
            return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = findByName(item.children[i], name)
            if (found)
                return found
        }
        return null
    }

    TestCase {
        name: "RowPicker"
        when: windowShown

        function test_height_data() {
            return [
                { tag: "none", rows: 0, height: 0 },
                { tag: "one", rows: 1, height: 30 },
                { tag: "three", rows: 3, height: 90 },
                { tag: "four", rows: 4, height: 108 },
                { tag: "twelve", rows: 12, height: 108 },
            ]
        }

        function test_height(data) {
            const picker = createTemporaryObject(pickerComponent, scene, { sections: sections(data.rows) })
            compare(picker.count, data.rows)
            compare(picker.implicitHeight, data.height)
        }

        function test_buttonsAndSelection() {
            const picker = createTemporaryObject(pickerComponent, scene,
                                                 { sections: sections(3), selectedSectionID: "row1" })
            picker.height = picker.implicitHeight
            const spy = createTemporaryObject(signalSpyComponent, scene, { target: picker, signalName: "select" })
            waitForRendering(picker)
            const second = picker.itemAtIndex(1)
            verify(second.isSelected)
            verify(!picker.itemAtIndex(0).isSelected)
            compare(second.count, 1)
            mouseClick(picker.itemAtIndex(2))
            compare(spy.count, 1)
            compare(spy.signalArguments[0][0], "_ungrouped")
        }

        function test_centring_data() {
            return [
                { tag: "first stays at the top", section: "row0", contentY: 0 },
                { tag: "middle is centred", section: "row5", contentY: 5 * 30 + 15 - 54 },
                { tag: "last stops at the bottom", section: "_ungrouped", contentY: 12 * 30 - 108 },
                { tag: "unknown does nothing", section: "gone", contentY: undefined },
            ]
        }

        function test_centring(data) {
            const picker = createTemporaryObject(pickerComponent, scene, { sections: sections(12) })
            picker.height = picker.implicitHeight
            compare(picker.centredContentY(data.section), data.contentY)
            if (data.contentY === undefined)
                return
            picker.selectedSectionID = data.section
            tryCompare(picker, "contentY", data.contentY, 2000)
        }
    }

    Component {
        id: signalSpyComponent
        SignalSpy {}
    }

    TestCase {
        name: "SidebarHeader"
        when: windowShown

        function test_titleAndSubtitle_data() {
            return [
                { tag: "no row", hasRow: false, title: "", description: "", isError: false, status: "",
                  shownTitle: "Plotboard", subtitle: "" },
                { tag: "row with description", hasRow: true, title: "Cold open", description: "Start here.",
                  isError: false, status: "Loaded", shownTitle: "Cold open", subtitle: "Start here." },
                { tag: "error replaces description", hasRow: true, title: "Cold open", description: "Start here.",
                  isError: true, status: "Supabase returned HTTP 500.", shownTitle: "Cold open",
                  subtitle: "Supabase returned HTTP 500." },
                { tag: "error without row", hasRow: false, title: "", description: "", isError: true,
                  status: "Offline", shownTitle: "Plotboard", subtitle: "Offline" },
                { tag: "status alone is not shown", hasRow: false, title: "", description: "", isError: false,
                  status: "Loaded", shownTitle: "Plotboard", subtitle: "" },
            ]
        }

        function test_titleAndSubtitle(data) {
            const header = createTemporaryObject(headerComponent, scene, {
                hasSelectedRow: data.hasRow, selectedRowTitle: data.title,
                selectedRowDescription: data.description, isError: data.isError, status: data.status
            })
            compare(findByName(header, "headerTitle").text, data.shownTitle)
            const subtitle = findByName(header, "headerSubtitle")
            compare(subtitle.visible, data.subtitle !== "")
            if (data.subtitle !== "")
                compare(subtitle.text, data.subtitle)
            compare(Qt.colorEqual(subtitle.color, Theme.red), data.isError)
        }

        function test_adButtonOnlyForBrix_data() {
            return [
                { tag: "Brix", person: "Brix", shown: true },
                { tag: "Calum", person: "Calum", shown: false },
                { tag: "Other", person: "Other", shown: false },
            ]
        }

        function test_adButtonOnlyForBrix(data) {
            const header = createTemporaryObject(headerComponent, scene, { selectedSettingsPerson: data.person })
            compare(findByName(header, "adReadsButton").visible, data.shown)
        }

        function test_buttonsFollowTheState_data() {
            return [
                { tag: "open", minimized: false, expanded: false, expandEnabled: true,
                  expandTip: "Expand plotboard", minimizeTip: "Minimize sidebar" },
                { tag: "minimised", minimized: true, expanded: false, expandEnabled: false,
                  expandTip: "Expand plotboard", minimizeTip: "Restore sidebar" },
                { tag: "minimised while expanded", minimized: true, expanded: true, expandEnabled: true,
                  expandTip: "Collapse plotboard", minimizeTip: "Restore sidebar" },
            ]
        }

        function test_buttonsFollowTheState(data) {
            const header = createTemporaryObject(headerComponent, scene, {
                isSidebarMinimized: data.minimized, isExpanded: data.expanded
            })
            const expand = findByName(header, "expandButton")
            compare(expand.enabled, data.expandEnabled)
            compare(expand.tooltip, data.expandTip)
            compare(findByName(header, "minimizeButton").tooltip, data.minimizeTip)
        }

        function test_buttonsSignal() {
            const header = createTemporaryObject(headerComponent, scene, { selectedSettingsPerson: "Brix" })
            const spy = createTemporaryObject(signalSpyComponent, scene, { target: header, signalName: "openAdReads" })
            waitForRendering(header)
            mouseClick(findByName(header, "adReadsButton"))
            compare(spy.count, 1)
        }
    }

    TestCase {
        name: "ArticleButton"
        when: windowShown

        function test_states_data() {
            return [
                { tag: "idle", loading: false, open: false, text: "Read summary", enabled: true,
                  tip: "Read the summary and full article in Plotboard" },
                { tag: "loading", loading: true, open: false, text: "Loading summary…", enabled: false,
                  tip: "Read the summary and full article in Plotboard" },
                { tag: "open in the panel", loading: false, open: true, text: "Read summary", enabled: true,
                  tip: "Close article" },
            ]
        }

        function test_states(data) {
            const button = createTemporaryObject(articleButtonComponent, scene,
                                                 { isLoading: data.loading, isOpen: data.open })
            compare(findByName(button, "articleButtonLabel").text, data.text)
            compare(button.enabled, data.enabled)
            compare(button.tooltip, data.tip)
        }
    }

    TestCase {
        name: "PersonJumpFooter"
        when: windowShown

        function test_options_data() {
            return [
                { tag: "Brix", person: "Brix", buttons: ["goToCalum"] },
                { tag: "Calum", person: "Calum", buttons: ["goToBrix"] },
                { tag: "Other", person: "Other", buttons: ["goToBrix", "goToCalum"] },
            ]
        }

        function test_options(data) {
            const footer = createTemporaryObject(footerComponent, scene,
                                                 { jumpOptions: SidebarFormat.jumpOptions(data.person) })
            const row = footer.children[0]
            const names = []
            for (let i = 0; i < row.children.length; ++i)
                if (row.children[i].objectName !== "")
                    names.push(row.children[i].objectName)
            compare(names, data.buttons)
        }

        function test_unavailable() {
            const footer = createTemporaryObject(footerComponent, scene, {
                jumpOptions: [{ person: "Brix", label: "Brix", isAvailable: false }]
            })
            const button = findByName(footer, "goToBrix")
            verify(!button.enabled)
            compare(button.tooltip, "Brix is not currently on a post")
        }
    }

    TestCase {
        name: "FadingButtonLabel"
        when: windowShown

        function test_switchesAfterFading() {
            const label = createTemporaryObject(labelComponent, scene, { text: "Add Current Page" })
            compare(label.displayedText, "Add Current Page")
            label.text = "Add Page"
            compare(label.displayedText, "Add Current Page")
            tryCompare(label, "displayedText", "Add Page", 1000)
            tryCompare(label, "labelOpacity", 1, 1000)
        }

        function test_newerTextCancelsThePendingSwitch() {
            const label = createTemporaryObject(labelComponent, scene, { text: "Add Current Page" })
            label.text = "Add Page"
            wait(50) // inside the fade and pause
            label.text = "Add Current Page"
            tryCompare(label, "labelOpacity", 1, 1000)
            wait(200) // past where the cancelled switch would have landed
            compare(label.displayedText, "Add Current Page")
            label.text = "Add Page"
            wait(30)
            label.text = "Add Current Page"
            wait(30)
            label.text = "Add Page"
            tryCompare(label, "displayedText", "Add Page", 1000)
        }

        function test_reduceMotionSwitchesAtOnce() {
            const label = createTemporaryObject(labelComponent, scene,
                                                { text: "Add Current Page", reduceMotion: true })
            label.text = "Add Page"
            compare(label.displayedText, "Add Page")
            compare(label.labelOpacity, 1)
        }

        function test_buttonWidthFitsTheLabel_data() {
            return [{ tag: "add page", text: "Add Page" }, { tag: "current page", text: "Add Current Page" }]
        }

        function test_buttonWidthFitsTheLabel(data) {
            const label = createTemporaryObject(labelComponent, scene, { text: data.text })
            label.font.pixelSize = 12
            label.font.bold = true
            const width = SidebarFormat.addPageButtonWidth(data.text)
            compare(width, Math.ceil(label.implicitWidth) + 26)
        }
    }
}

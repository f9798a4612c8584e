/*
 * Builds the single Qt style sheet that gives the main window its look, matching widgets by the
 * object names the shell code sets on them. A widget whose object name changes loses its rules
 * with no warning. Rules such as [active="true"] and [down="true"] match a dynamic property's
 * value, and Qt applies a changed property only once the widget's style is polished again.
 */
#include "app/ui/shell/VeskStyle.h"

namespace tavrin::ui {

// QStringLiteral stores the text when the program is compiled, so a call returns the same sheet
// with no conversion at run time.
QString VeskStyleSheet() {
    // The raw literal ends at the first `)"`. The quoted property values are safe because no `)`
    // comes right before a quote, but a rule written like url("x)") would cut the sheet short.
    return QStringLiteral(R"(
#pnl_body { background: #1d4f8f; }
#pnl_left { background: #ffffff; }
#pnl_toolbar {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #fbfdff, stop:1 #e3ecf7);
    border-bottom: 1px solid #b7c9e2;
}
#pnl_toolbar QToolButton { border: 1px solid transparent; border-radius: 4px; }
#pnl_toolbar QToolButton:hover { background: #d6e6fa; border-color: #9fbde3; }
#pnl_toolbar QToolButton:pressed { background: #bcd5f4; }
#pnl_hint { background: #fff8d2; border-bottom: 1px solid #e4d48a; }
#lbl_hint { color: #5a4600; }
#RzBmpButton1 { border: none; border-radius: 3px; }
#RzBmpButton1:hover { background: #f1e3a0; }
#btn_current, #btn_history, #btn_huishou {
    text-align: left; padding-left: 10px; border: none;
    border-bottom: 1px solid #b7c9e2; color: #000000;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #f7faff, stop:1 #dde7f4);
}
#btn_current:hover, #btn_history:hover, #btn_huishou:hover {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ffffff, stop:1 #e8f0fb);
}
#btn_current[active="true"], #btn_history[active="true"], #btn_huishou[active="true"] {
    color: #ffffff; font-weight: bold; border-bottom: 1px solid #1d4f8f;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #5b9be2, stop:1 #2b6cb8);
}
#lv_currentFileList, #lv_historyFileList, #lv_huishouFilelist { background: #ffffff; }
#pnl_dev { background: #f3f7fc; border-top: 1px solid #9fbde3; }
#pnl_devButtons { background: #dde7f4; }
#btn_dataline, #btn_bluetooth, #btn_resource {
    border: none; border-right: 1px solid #b7c9e2; color: #1d3f6e;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #f7faff, stop:1 #d5e2f3);
}
#btn_dataline[down="true"], #btn_bluetooth[down="true"], #btn_resource[down="true"] {
    color: #ffffff; font-weight: bold;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #4a8ad6, stop:1 #2b6cb8);
}
#lbl_placeholder { color: #7d8fa8; }
#pnl_slide { background: #2b6cb8; }
#btn_slide { border: none; background: #3c7fcc; }
#btn_slide:hover { background: #5b9be2; }
#pnl_right {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #f7fbff, stop:1 #e4eef9);
}
#lbl_welcomeText { color: #35567f; font-size: 13pt; }
#btn_menu, #btn_min, #btn_max, #btn_exit { border: none; border-radius: 3px; background: transparent; }
#btn_menu:hover, #btn_min:hover, #btn_max:hover { background: rgba(255,255,255,60); }
#btn_exit:hover { background: #d9534f; }
)");
}

}  // namespace tavrin::ui

/*
 * Builds the text for the help option from one static table of headings and rows, and tells
 * whether the arguments ask for it. main calls asked first and, if it answers true, prints text
 * and quits before the application object exists, so nothing here may depend on a running
 * application or on a service. The table is only printed: no option is parsed from it, so a row
 * has to be kept in step by hand with the code that reads the option.
 */
#include "help_text.hpp"

namespace tavu::HelpText {

namespace {

// One printed row. Both pointers refer to string literals, which live as long as the program, so
// nothing is copied or freed.
struct Line {
    // Written as the user types it, with a capitalised word standing for a value and bars between
    // fixed choices: "--act=create|match" accepts one of two words. The text is read as Latin-1
    // when printed, so keep it to plain ASCII; a character stored as several UTF-8 bytes would
    // come out garbled.
    const char* option;
    // Where an option belongs to particular developer scenes, their names come first, before a
    // colon. One row can name several, as the row of "--lang=CODE" does.
    const char* what;
};

// A heading and the rows under it. The initializer_list does not own its rows, it only points at
// an array made by the compiler. That array lasts here because the braces in groups() initialise
// the members of a static object directly; a Group filled from a list local to some function would
// be left pointing at a dead array.
struct Group {
    const char* heading;
    std::initializer_list<Line> lines;
};

// The table is built on the first call and kept until the program ends, so the reference stays
// valid and later calls cost nothing. Groups and rows are printed in the order they stand in,
// which makes their place in the table the only thing that decides the layout.
const std::initializer_list<Group>& groups() {
    static const std::initializer_list<Group> all = {
        {"The game",
         {
             {"--help", "print these options and quit, touching nothing"},
             {"--offline", "play the local save, never the server"},
             {"--no-save", "write nothing in the user folder (a new island of seed 42 unless --seed=)"},
             {"--seed=N", "start a new island from seed N instead of the save"},
             {"--server=URL", "talk to the game server at URL"},
             {"--no-update-check", "never ask the server whether a newer game exists"},
             {"--update-check", "ask for a newer game in a developer build too"},
             {"--update-platform=NAME", "check for updates as platform NAME (android, ios, web)"},
             {"--fake-ads", "show stand-in advertisements (developer builds)"},
             {"--tutorial", "show the first-run tour again"},
             {"--tutorial-step=N", "start the tour on step N (0 to 5)"},
             {"--demo-gather", "gather the ready node nearest the start a second in"},
             {"--day-phase=P", "hold the world at one time of day (0 to 1, 0 is midnight)"},
             {"--safe-area=L,T,R,B", "use these safe margins of the screen"},
             {"--shot=FILE.png", "save a screenshot and quit"},
             {"--shot-delay=S", "wait S seconds before the screenshot (1.5 by default)"},
         }},
        {"Visits",
         {
             {"--visit=ID", "start on the island of player ID"},
             {"--online", "go online first and wait for it (visits, the HUD harness, ExpEndDemo's real run)"},
             {"--vfake", "visit a sample island without a server"},
             {"--vdeal", "give the sample visit a help deal"},
             {"--vopen=WHAT", "open stall, book, farm or cell:X,Y once the visit has loaded"},
             {"--vbuy", "buy the stall's first listing"},
             {"--vhelp=KIND:UID", "send a help of KIND to building UID"},
             {"--vhome", "go home after the other visit options"},
         }},
        {"Developer scenes",
         {
             {"--scene=NAME", "start a developer scene; an unknown name lists them"},
             {"--sheet", "KitDemo: open a bottom sheet"},
             {"--card", "KitDemo: open a centre card with a hero and confetti"},
             {"--dialog", "KitDemo: open a dialog panel in a card"},
             {"--bubble", "KitDemo: open a bubble menu"},
             {"--fly", "KitDemo: fly rewards to the top bar after 0.5 s"},
             {"--toast=TEXT", "KitDemo, HudDemo: show a toast"},
             {"--toast-error=TEXT", "KitDemo: show an error toast"},
             {"--open=STATE", "HudDemo: open one prepared state of the HUD"},
             {"--build-filter=TAB", "HudDemo: the build menu's tab"},
             {"--tab=TAB", "HudDemo: the lobby's tab"},
             {"--act=create|match", "HudDemo: a lobby action"},
             {"--scroll=Y", "HudDemo: scroll the friends sheet"},
             {"--dismiss", "HudDemo: dismiss the flood's end card"},
             {"--no-world", "HudDemo: the HUD without the island"},
             {"--night", "HudDemo: half a day later on the island's clock"},
             {"--torch", "HudDemo: give the island a torch"},
             {"--no-storage-warn", "HudDemo: no storage warning"},
             {"--lang=CODE", "HudDemo, ExpEndDemo: show the screen in language CODE"},
             {"--large-text", "HudDemo, ExpEndDemo: large text"},
             {"--unlock-all", "IslandViewDemo: every region unlocked"},
             {"--flood=N", "IslandViewDemo: a flood of level N"},
             {"--zoom=Z", "IslandViewDemo: the camera's zoom"},
             {"--focus=X,Y", "IslandViewDemo: centre the camera on a cell (ExpeditionDemo: rock)"},
             {"--place=BUILDING", "IslandViewDemo: start placing a building"},
             {"--highlight=X,Y", "IslandViewDemo: outline 3 x 3 cells"},
             {"--reshape=X,Y", "IslandViewDemo: reshape the ground around a cell and time it"},
             {"--perf", "IslandViewDemo, ExpeditionDemo: print frame figures"},
             {"--end-view=logbook|board", "ExpEndDemo: the logbook picture or the leaderboard"},
             {"--marooned", "ExpEndDemo: a run that ended marooned"},
             {"--save", "ExpEndDemo: save the logbook card as a player would"},
             {"--end-run=success|failure|party|endless", "ExpEndDemo: which sample run ended"},
             {"--scope=week|all", "ExpEndDemo: the leaderboard's rows of this week or all time"},
             {"--size=solo|party", "ExpEndDemo: the leaderboard of solo or party runs"},
             {"--board-state=loading|offline|empty", "ExpEndDemo: the leaderboard in that state"},
         }},
        {"Expedition scenes",
         {
             {"--at=S", "the screenshot after S seconds (3 by default)"},
             {"--endless", "ExpeditionDemo, ExpHudDemo: an endless run, not a solo one"},
             {"--go=pier|dig", "ExpeditionDemo, ExpHudDemo: walk to the pier, or to dig"},
             {"--mates=N", "ExpeditionDemo: N made-up mates on every snapshot"},
             {"--chest", "ExpeditionDemo: a chest on every snapshot"},
             {"--events", "ExpeditionDemo: made-up events in the log"},
             {"--dump", "ExpeditionDemo: print the map"},
             {"--hud", "ExpeditionDemo: the expedition HUD over the map"},
             {"--map", "ExpHudDemo: the map under the HUD"},
             {"--wear=LAYER", "ExpeditionDemo: wear a layer"},
             {"--huddle", "ExpeditionDemo: open the huddle"},
             {"--fx", "ExpeditionDemo: a burst of effects"},
             {"--walk", "ExpeditionDemo: a walk"},
             {"--stepwalk", "ExpeditionDemo: step up and down a slope, saving frames of each leg"},
             {"--frames=N", "ExpeditionDemo: frames saved of each step-walk leg (8 by default)"},
             {"--frame-dt=S", "ExpeditionDemo: seconds between those frames (0.07 by default)"},
             {"--nopredict", "ExpeditionDemo: the step walk moves by the server's word alone"},
             {"--tapwalk", "ExpeditionDemo: a walk by taps on the map"},
             {"--overview=ZOOM", "ExpeditionDemo: the whole map at that zoom"},
             {"--dig", "ExpeditionDemo: dig where the avatar stands"},
             {"--road=solo|host|guest", "LobbyRoad: the expedition's road to play"},
             {"--road-shots=DIR", "LobbyRoad: save the screen at each milestone in DIR"},
             {"--report-missing", "print at the end what was shown in place of missing texts and pictures"},
         }},
    };
    return all;
}

}  // namespace

// Walks the table once and puts the whole help into one string, leaving the printing to the
// caller. Nothing is cached, so each call builds the string again.
QString text() {
    QString out = "Usage: tavu [OPTION]...\n";
    for (const Group& g : groups()) {
        // The leading line break puts an empty line before every heading, including the first,
        // which it sets apart from the usage line.
        out += QString("\n%1:\n").arg(QLatin1String(g.heading));
        // The width of -24 pads the option on the right to 24 characters, so most descriptions
        // line up: "--help" gets 18 spaces. It never cuts, so the 39 characters of the
        // "--end-run=" row push its description to the right, one space after the option. The
        // second arg() call searches the text already filled in by the first, so an option
        // containing a percent sign and a digit would be taken for a place marker.
        for (const Line& l : g.lines)
            out += QString("  %1 %2\n").arg(QLatin1String(l.option), -24).arg(QLatin1String(l.what));
    }
    // Every row ends in a line break, so the text can be written out as it is, without adding one.
    return out;
}

// Matches whole arguments, case-sensitively and at any position: "--offline --help" asks for the
// help, "--help=visits" does not. As main tests this before anything else, the help wins over
// every other option on the line.
bool asked(const QStringList& args) {
    return args.contains("--help") || args.contains("-h");
}

}  // namespace tavu::HelpText

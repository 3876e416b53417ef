#include "ui/guestbook_panel.hpp"

namespace tavu {

GuestbookPanel::GuestbookPanel() : StandInPanel("GuestbookPanel", "book.title", "fr.offline") {}

}  // namespace tavu

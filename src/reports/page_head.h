// The head and the foot of every statistics page.
//
// The head is the standard HTML head with the page's scripts and style, or,
// when page_frame_command is set, the first two sections of that command's
// output with the scripts placed between them; then page_header and the
// page_header_file.  The foot holds the information bar (credit, bookmark
// link, profile name with the update and rebuild forms, main menu link,
// logout link), the page_footer_file, page_footer, and either the last
// section of the page frame or the closing tags.  The frame sections are
// kept by the GlobalsStruct once the command has run successfully.
#pragma once

#include "core/sstring.h"

struct ThreadStruct;
class PageDescriptor;

void GenerateHTMLHeader_E(ThreadStruct &ts, const PageDescriptor &page);
// The head's line that names the pages' character set, for a page read
// from a file, where no HTTP header says it; "" when the language names
// none.
sstring CharsetMetaTag_E(ThreadStruct &ts);
void GenerateHTMLFooter_E(ThreadStruct &ts, const PageDescriptor &page);
// Runs page_frame_command and splits its output at the head tag and at the
// statistics token (the token itself is dropped).
void RunPageFrameCommand_E(ThreadStruct &ts);
// The script and style block of the head.
void WriteStatisticsPageScripts_E(ThreadStruct &ts);

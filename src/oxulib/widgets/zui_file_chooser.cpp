// zuiChooseFile: the program's one way to ask for a file. The default chooser
// is a modal toolkit dialog (a clone of the script's "zuiFileChooser"
// picker); it returns at once and answers by queued message, so the frame
// loop keeps running. A save over an existing file asks first.

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "trace_log/trace_log.h"
#include "oxulib/files/zfilespec.h"
#include "oxulib/files/zwildcard.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/strings/zstr.h"
#include "oxulib/widgets/zui_save_chooser.h"
#include "oxulib/widgets/zui_widgets.h"

namespace {

constexpr const char* kAnswerVariable = "PELLAN_FILE_CHOOSER_ANSWER";

void chooseFile(const char* title, const char* path, int openMode, const char* okMsg, const char* cancelMsg,
                ZUIReplacedFiles replaces);

ZUIFileChooser chooserFn = nullptr;
int nextRequestId = 1;
// Requests whose dialog is open or whose replace question is pending.
std::map<int, ZUIFileChooserRequest>& pending() {
    static std::map<int, ZUIFileChooserRequest> requests;
    return requests;
}
// The dialog widget of each pending request.
std::map<int, std::string>& dialogNames() {
    static std::map<int, std::string> names;
    return names;
}
// What a save of each request would replace, for those that say.
std::map<int, ZUIReplacedFiles>& replacedFiles() {
    static std::map<int, ZUIReplacedFiles> lists;
    return lists;
}
// The folder each dialog started in: a bare typed name lies there.
std::map<int, std::string>& dialogFolders() {
    static std::map<int, std::string> folders;
    return folders;
}

std::string absolutePath(const std::string& path) {
    ZFileSpec fileSpec(path.c_str(), 1);
    fileSpec.makeAbsolute(1);
    return fileSpec.get();
}

// A start path that is not absolute would lie in the working folder, which is
// the program's own tree: the user's home takes its place. Without a home the
// path stays as given.
std::string startPath(const char* path) {
    std::string p = path ? path : "";
    if (!p.empty() && p[0] == '/') return p;
    const char* home = std::getenv("HOME");
    if (!home || !*home) return p.empty() ? "./" : p;
    while (p.rfind("./", 0) == 0) p.erase(0, 2);
    if (p == ".") p.clear();
    std::string folder = home;
    if (folder.back() != '/') folder += '/';
    return folder + p;
}

// The folder part of a start path, with its closing slash; "" for a bare name.
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The OK text with the reply keys added to its last message; as tables, so a
// quote or semicolon in the path arrives unchanged.
void queueOk(const std::string& okMsg, bool save, const std::string& path) {
    std::vector<std::string> parts = zMsgSplit(okMsg);
    while (!parts.empty() && parts.back().find_first_not_of(" \t") == std::string::npos) parts.pop_back();
    if (parts.empty()) return;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) zMsgQueue("%s", parts[i].c_str());
    auto* m = new ZHashTable(16);
    zStrHashSplit(parts.back().c_str(), m);
    if (save) m->putS("overwriteExisting", "1");
    m->putS("osx", "1");
    m->putS("filespec", path.c_str());
    zMsgQueue(m);
}

void queueCancel(const ZUIFileChooserRequest& r) {
    if (r.hasCancel && !r.cancelMsg.empty()) zMsgQueue("%s", r.cancelMsg.c_str());
}

void closeDialog(int id) {
    auto it = dialogNames().find(id);
    if (it == dialogNames().end()) return;
    if (ZUI* d = ZUI::zuiFindByName(it->second.c_str())) {
        if (auto* picker = dynamic_cast<ZUIFilePicker*>(d)) picker->close();
        d->die();
    }
    dialogNames().erase(it);
}

// Shows the dialog again for the same request, starting at `path`.
void reopen(int id, std::string path) {
    ZUIFileChooserRequest r = pending()[id];
    pending().erase(id);
    r.path = path;
    zuiChooseFileDialog(r);
}

void handleReply(ZHashTable* msg) {
    const int id = msg->getI("chooser", 0);
    closeDialog(id);
    const std::string folder = dialogFolders()[id];
    dialogFolders().erase(id);
    auto it = pending().find(id);
    if (it == pending().end()) return;
    const ZUIFileChooserRequest r = it->second;
    const std::string text = msg->getS("filespec", "");
    if (msg->getI("cancel", 0) || text.empty()) {
        pending().erase(it);
        replacedFiles().erase(id);
        queueCancel(r);
        return;
    }
    const std::string path = absolutePath(text[0] == '/' || folder.empty() ? text : folder + text);
    const std::string file = path.substr(path.rfind('/') + 1);
    const bool isFolder = zWildcardFileIsFolder(path.c_str()) != 0;
    // A pattern, or a folder when saving, only moves the dialog there.
    if (file.find_first_of("*?") != std::string::npos || (!r.openMode && (isFolder || file.empty()))) {
        reopen(id, path);
        return;
    }
    std::vector<std::string> replaced;
    const auto lister = replacedFiles().find(id);
    if (!r.openMode && lister != replacedFiles().end()) replaced = lister->second(path);
    else if (!r.openMode && zWildcardFileExists(path.c_str())) replaced.push_back(path);
    if (!replaced.empty()) {
        pending()[id].path = path;
        const std::string question = zuiReplaceQuestion(path, replaced);
        const std::string yes = "type=zuiFileChooserReplace chooser=" + std::to_string(id);
        const std::string no = "type=zuiFileChooserKeep chooser=" + std::to_string(id);
        zuiMessageBox("Replace File", question.c_str(), 1, yes.c_str(), no.c_str(), "Replace", "Cancel");
        return;
    }
    pending().erase(it);
    zuiChooseFileReply(r, path.c_str());
}

void handleReplace(ZHashTable* msg) {
    auto it = pending().find(msg->getI("chooser", 0));
    if (it == pending().end()) return;
    const ZUIFileChooserRequest r = it->second;
    pending().erase(it);
    zuiChooseFileReply(r, r.path.c_str());
}

// Declining the replace returns to the dialog, at the same name.
void handleKeep(ZHashTable* msg) {
    const int id = msg->getI("chooser", 0);
    auto it = pending().find(id);
    if (it == pending().end()) return;
    reopen(id, it->second.path);
}

void installHandlers() {
    static bool done = false;
    if (done) return;
    done = true;
    zMsgSetHandler("zuiFileChooserReply", handleReply);
    zMsgSetHandler("zuiFileChooserReplace", handleReplace);
    zMsgSetHandler("zuiFileChooserKeep", handleKeep);
}

}  // namespace

std::vector<std::string> OXUNormalizedExtensions(const char* extensions) {
    std::vector<std::string> out;
    if (!extensions) return out;
    const std::string text = extensions;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t end = text.find_first_of(" ,;", pos);
        if (end == std::string::npos) end = text.size();
        std::string piece = text.substr(pos, end - pos);
        const char* ws = " \t\r\n\v\f";
        const std::size_t b = piece.find_first_not_of(ws);
        piece = b == std::string::npos ? "" : piece.substr(b, piece.find_last_not_of(ws) - b + 1);
        while (piece.rfind("*.", 0) == 0) piece.erase(0, 2);
        if (!piece.empty() && piece[0] == '.') piece.erase(0, 1);
        if (!piece.empty()) out.push_back(piece);
        pos = end + 1;
    }
    return out;
}

ZUIFileChooser zuiSetFileChooser(ZUIFileChooser chooser) {
    ZUIFileChooser previous = chooserFn;
    chooserFn = chooser;
    return previous;
}

void zuiChooseFileReply(const ZUIFileChooserRequest& request, const char* path) {
    replacedFiles().erase(request.id);
    if (!path || !*path) {
        queueCancel(request);
        return;
    }
    // A bare name, as typed into the dialog, lies in the folder the chooser started in.
    const std::string chosen = path[0] == '/' ? std::string(path) : absolutePath(folderOf(request.path) + path);
    if (!request.okMsg.empty()) queueOk(request.okMsg, !request.openMode, chosen);
}

std::string zuiReplaceQuestion(const std::string& path, const std::vector<std::string>& replaced) {
    const std::size_t slash = path.rfind('/');
    const std::string file = path.substr(slash == std::string::npos ? 0 : slash + 1);
    if (replaced.size() == 1 && replaced[0] == path) return "\"" + file + "\" already exists. Do you want to replace it?";
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string question = "Saving \"" + file + "\" replaces " +
                           (replaced.size() == 1 ? std::string("a file that already exists")
                                                 : std::to_string(replaced.size()) + " files that already exist") +
                           ":\n";
    for (const std::string& f : replaced)
        question += "\n" + (!folder.empty() && f.rfind(folder, 0) == 0 ? f.substr(folder.size()) : f);
    return question + "\n\nDo you want to replace " + (replaced.size() == 1 ? "it?" : "them?");
}

void zuiChooseSaveFile(const char* title, const char* path, const char* okMsg, ZUIReplacedFiles replaces) {
    chooseFile(title, path, 0, okMsg, nullptr, std::move(replaces));
}

void zuiChooseFile(const char* title, const char* path, int openMode, const char* okMsg, const char* cancelMsg, bool,
                   const char*) {
    chooseFile(title, path, openMode, okMsg, cancelMsg, {});
}

namespace {

void chooseFile(const char* title, const char* path, int openMode, const char* okMsg, const char* cancelMsg,
                ZUIReplacedFiles replaces) {
    ZUIFileChooserRequest r;
    r.id = nextRequestId++;
    r.title = title ? title : "";
    r.path = startPath(path);
    r.openMode = openMode ? 1 : 0;
    r.okMsg = okMsg ? okMsg : "";
    r.hasCancel = cancelMsg != nullptr;
    r.cancelMsg = cancelMsg ? cancelMsg : "";
    r.extensions = OXUNormalizedExtensions(ZFileSpec(r.path.c_str(), 1).getExt());
    if (replaces) replacedFiles()[r.id] = std::move(replaces);
    if (const char* answer = std::getenv(kAnswerVariable)) {
        if (!std::strcmp(answer, "cancel") || !*answer) zuiChooseFileReply(r, nullptr);
        else zuiChooseFileReply(r, answer);
        return;
    }
    if (chooserFn) chooserFn(r);
    else zuiChooseFileDialog(r);
}

}  // namespace

bool zuiFileChooserDialogOpen() { return !dialogNames().empty(); }

void zuiChooseFileDialog(const ZUIFileChooserRequest& request) {
    installHandlers();
    ZUI* root = ZUI::zuiFindByName("root");
    ZUI* tmpl = ZUI::zuiFindByName("root/zuiFileChooser");
    if (!root || !tmpl) {
        trace("ERROR: root/zuiFileChooser UI not found in zuiChooseFile\n");
        queueCancel(request);
        return;
    }
    ZUI* dialog = ZUI::clone(tmpl, nullptr);
    auto* picker = dynamic_cast<ZUIFilePicker*>(dialog);
    ZUIFileList* list = picker ? picker->findFileList() : nullptr;
    ZUITextEditor* editor = picker ? picker->findTextEditor() : nullptr;
    if (!list || !editor) {
        trace("ERROR: zuiFileChooser needs a ZUIFilePicker with a file list and a text editor\n");
        dialog->die();
        queueCancel(request);
        return;
    }
    pending()[request.id] = request;
    const std::string dlgName = dialog->name;
    dialogNames()[request.id] = dlgName;
    dialog->putS("sendMsg", ("type=zuiFileChooserReply chooser=" + std::to_string(request.id)).c_str());
    dialog->putI("cancelOnEscape", 1);
    dialog->putS("textEditorZUI", editor->name);
    if (ZUI* title = ZUI::zuiFindByName((dlgName + "/fileChooserTitle").c_str())) {
        dialog->putS("labelTextZUI", title->name);
        title->putS("text", request.title.empty() ? (request.openMode ? "Open" : "Save") : request.title.c_str());
    }

    // Folder and file of the start path; a bare name lies in "./".
    const std::size_t slash = request.path.rfind('/');
    const std::string folder = slash == std::string::npos ? "./" : request.path.substr(0, slash + 1);
    const std::string file = slash == std::string::npos ? request.path : request.path.substr(slash + 1);
    std::string absFolder = absolutePath(folder);
    if (absFolder.empty() || absFolder.back() != '/') absFolder += '/';
    dialogFolders()[request.id] = absFolder;
    // Other types are allowed, so every file is listed.
    list->openPath(absFolder.c_str());
    const bool wild = file.find_first_of("*?") != std::string::npos;
    // Present even when empty: a clicked folder then names the folder itself.
    list->putS("userEnteredFilename", request.openMode || wild ? "" : file.c_str());
    const std::string start = absFolder + (request.openMode || wild ? "" : file);
    editor->putS("text", start.c_str());
    editor->linesUpdate();

    dialog->attachTo(root);
    dialog->hidden = 0;
    dialog->modal(1);
    ZUI::layoutRequest();
    editor->takeFocus(static_cast<int>(start.size()));
    dialog->dirty();
}

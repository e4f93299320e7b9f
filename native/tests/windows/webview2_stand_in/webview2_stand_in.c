/* WebView2Loader.dll for the tests: a stand-in WebView2 runtime that hosts no
 * browser. It implements, against the SDK's own headers, the part of the
 * loader and of the COM interfaces the Windows backend uses, and plays a
 * scripted page. Built with the Windows tests; never installed or shipped.
 *
 * Environment variables:
 *   WEBVIEW2_STAND_IN_RECORD=<file>  one JSON object per line (UTF-8) for:
 *     {"event":"environment","user_data_folder":...}
 *     {"event":"document_script","text":...}      a script added at document creation
 *     {"event":"navigation","uri":...,"user_initiated":b,"cancelled":b}
 *     {"event":"request","uri":...,"status":n,"content_type":...,"length":n,"fnv1a":"..."}
 *                                                   status null: nobody answered
 *     {"event":"script","text":...}                 a script run in the page (how the
 *                                                   backend posts messages to it)
 *     {"event":"new_window","uri":...,"handled":b}
 *     {"event":"window","title":...,"client":[w,h],"bounds":[w,h],"top_level_windows":n}
 *     {"event":"closed"}                            the controller was closed
 *     {"event":"unexpected_call"}                   a method the stand-in lacks
 *     {"event":"timeout","awaiting":...}
 *   WEBVIEW2_STAND_IN_SCRIPT=<file>  what the page does once the first page has
 *     loaded, one command per line:
 *       window            records the host window (see above)
 *       message TEXT      the page posts TEXT as a string web message
 *       await TEXT        waits (up to 60 s) until a script run in the page holds TEXT
 *       navigate URI      the page moves itself to URI (top-level navigation)
 *       new-window URI    a click on a link to URI that asks for a new window
 *       drop PATH         a file dropped onto the view: a navigation to its file: URI
 *       close             closes the host window
 *       # ...             a comment; blank lines are ignored
 *
 * A navigation that is not cancelled loads its document through the resource
 * handler, then every root-relative src="/..." and href="/..." in it. */
#define COBJMACROS
#include <windows.h>
#include <shlwapi.h>

#include <WebView2.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

/* ---- text ---------------------------------------------------------------- */

static char* utf8_of(const wchar_t* text) {
    if (text == NULL) text = L"";
    /* A length of -1 makes the count include the terminating zero: L"é" needs 3 bytes, two for the
       letter and one for the end. A conversion that fails gives 0; one byte is still allocated
       then, and out[0] makes it an empty string. The caller frees the result. */
    int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, NULL, 0, NULL, NULL);
    char* out = malloc((size_t)(size > 0 ? size : 1));
    out[0] = 0;
    if (size > 0) WideCharToMultiByte(CP_UTF8, 0, text, -1, out, size, NULL, NULL);
    return out;
}

/* The reverse of utf8_of, with the same rules: the size counts the terminating zero, a failed
   conversion yields an empty string, and the caller frees the result. Unlike utf8_of it does not
   accept NULL. */
static wchar_t* utf16_of(const char* text) {
    int size = MultiByteToWideChar(CP_UTF8, 0, text, -1, NULL, 0);
    wchar_t* out = malloc(sizeof(wchar_t) * (size_t)(size > 0 ? size : 1));
    out[0] = 0;
    if (size > 0) MultiByteToWideChar(CP_UTF8, 0, text, -1, out, size);
    return out;
}

/* Strings handed out through a COM getter belong to the caller, who frees them with CoTaskMemFree,
   so they must come from the COM allocator and not from malloc. */
static LPWSTR co_string(const wchar_t* text) {
    size_t bytes = (wcslen(text) + 1) * sizeof(wchar_t);
    LPWSTR copy = CoTaskMemAlloc(bytes);
    if (copy) memcpy(copy, text, bytes);
    return copy;
}

/* A growing byte buffer. */
typedef struct {
    /* NULL until the first append. After that a zero byte follows the contents, which size does
       not count, so the data can also be passed to strstr and other string functions. */
    char* data;
    size_t size, capacity;
} Buffer;

/* Grows to twice what is needed at that moment, so a series of small appends seldom reallocates.
   The first append of 9 bytes needs 10 with the terminator and allocates 20; further appends fit
   until the contents pass 19 bytes. The first call works on a zeroed Buffer because realloc of
   NULL allocates. */
static void append(Buffer* buffer, const char* bytes, size_t size) {
    if (buffer->size + size + 1 > buffer->capacity) {
        buffer->capacity = (buffer->size + size + 1) * 2;
        buffer->data = realloc(buffer->data, buffer->capacity);
    }
    memcpy(buffer->data + buffer->size, bytes, size);
    buffer->size += size;
    buffer->data[buffer->size] = 0;
}

static void append_text(Buffer* buffer, const char* text) { append(buffer, text, strlen(text)); }

static void append_json_string(Buffer* buffer, const char* text) {
    append_text(buffer, "\"");
    for (const unsigned char* c = (const unsigned char*)text; *c; ++c) {
        if (*c == '"' || *c == '\\') {
            /* Two bytes without a terminator, which is why they go through append with a size and
               not through append_text. */
            char escaped[2] = {'\\', (char)*c};
            append(buffer, escaped, 2);
        } else if (*c < 0x20) {
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\u%04x", *c);
            append_text(buffer, escaped);
        } else {
            append(buffer, (const char*)c, 1);
        }
    }
    append_text(buffer, "\"");
}

/* ---- the record ---------------------------------------------------------- */

/* Each line is one event; fields are added as "key":value pairs. */
typedef struct {
    Buffer line;
} Line;

/* Opens the JSON object and leaves it open. The result owns a heap buffer, so each line_start has
   to be paired with one line_end, which closes the object, writes it and frees the buffer. */
static Line line_start(const char* event) {
    Line line = {{0}};
    append_text(&line.line, "{\"event\":");
    append_json_string(&line.line, event);
    return line;
}

/* The comma can be written without a check because line_start has already put the "event" field in
   front. */
static void line_key(Line* line, const char* key) {
    append_text(&line->line, ",");
    append_json_string(&line->line, key);
    append_text(&line->line, ":");
}

static void line_text(Line* line, const char* key, const char* value) {
    line_key(line, key);
    append_json_string(&line->line, value);
}

static void line_wide(Line* line, const char* key, const wchar_t* value) {
    char* text = utf8_of(value);
    line_text(line, key, text);
    free(text);
}

/* The value goes in unescaped, so it must already be valid JSON: a number, true, false, null or an
   array such as [800,600]. Text belongs in line_text or line_wide. */
static void line_raw(Line* line, const char* key, const char* json) {
    line_key(line, key);
    append_text(&line->line, json);
}

static void line_number(Line* line, const char* key, long long value) {
    char text[32];
    snprintf(text, sizeof text, "%lld", value);
    line_raw(line, key, text);
}

static void line_bool(Line* line, const char* key, BOOL value) { line_raw(line, key, value ? "true" : "false"); }

/* Finishes the line and appends it to the record file. The file is opened and closed for each
   event, so no handle has to be kept between events and a test can read the record while the
   program runs. The buffer is freed whether or not anything was written, so the Line must not be
   used afterwards. */
static void line_end(Line* line) {
    append_text(&line->line, "}\n");
    wchar_t path[MAX_PATH];
    DWORD got = GetEnvironmentVariableW(L"WEBVIEW2_STAND_IN_RECORD", path, MAX_PATH);
    /* 0 means the variable is unset or empty; a value of MAX_PATH or more is the size the path
       would have needed. In both cases the event is dropped without an error. */
    if (got > 0 && got < MAX_PATH) {
        /* FILE_APPEND_DATA without general write access makes each write land at the current end
           of the file, and OPEN_ALWAYS creates the file for the first event while keeping what is
           already there. */
        HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, NULL);
        if (file != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            WriteFile(file, line->line.data, (DWORD)line->line.size, &written, NULL);
            CloseHandle(file);
        }
    }
    free(line->line.data);
}

/* ---- COM objects --------------------------------------------------------- */

/* Every object here: its vtable, a reference count, the one interface it
 * answers for, and what to free when the count drops to zero. */
typedef struct Object {
    /* Must stay the first field, and Object the first member of every type built on it: COM
       callers find the vtable pointer at the start of the object, and the code casts freely
       between Object, the derived struct and the interface pointer. */
    const void* vtable;
    LONG references;
    const IID* iid;
    void (*destroy)(struct Object* self);
} Object;

/* Answers for the object's own interface and IUnknown. Success adds a reference that the caller
   has to release; a request for another interface clears *out and returns E_NOINTERFACE, with no
   entry in the record. */
static HRESULT STDMETHODCALLTYPE object_query(Object* self, REFIID iid, void** out) {
    if (out == NULL) return E_POINTER;
    if (IsEqualIID(iid, self->iid) || IsEqualIID(iid, &IID_IUnknown)) {
        *out = self;
        InterlockedIncrement(&self->references);
        return S_OK;
    }
    *out = NULL;
    return E_NOINTERFACE;
}

static ULONG STDMETHODCALLTYPE object_add_ref(Object* self) { return (ULONG)InterlockedIncrement(&self->references); }

/* The destroy callback frees what the fields own, and the object's memory is freed here
   afterwards, so a destroy function must not free self. Objects that own nothing pass NULL for it. */
static ULONG STDMETHODCALLTYPE object_release(Object* self) {
    LONG left = InterlockedDecrement(&self->references);
    if (left == 0) {
        if (self->destroy) self->destroy(self);
        free(self);
    }
    return (ULONG)left;
}

static HRESULT STDMETHODCALLTYPE not_implemented(void) {
    Line line = line_start("unexpected_call");
    line_end(&line);
    return E_NOTIMPL;
}

/* Fills a vtable's IUnknown part and points every slot left empty at
 * not_implemented, so a method the stand-in lacks shows in the record
 * instead of crashing the program. */
typedef void (*AnySlot)(void);
/* Treats the vtable as a plain array of function pointers. The first three slots are IUnknown's in
   every COM interface. The rest keep the function a SLOT entry gave them, or get not_implemented
   if they are NULL. Running it again on the same table changes nothing. It has to run before an
   object using the table is handed out, since even AddRef and Release are missing until then. */
static void complete_vtable(void* vtable, size_t size) {
    AnySlot* slots = vtable;
    slots[0] = (AnySlot)object_query;
    slots[1] = (AnySlot)object_add_ref;
    slots[2] = (AnySlot)object_release;
    for (size_t i = 3; i < size / sizeof(AnySlot); ++i) {
        if (slots[i] == NULL) slots[i] = (AnySlot)not_implemented;
    }
}

/* size is that of the whole derived struct. calloc zeroes the fields after Object, and callers
   rely on that: cancel and handled start as FALSE, and a response starts as NULL. The one
   reference belongs to the caller, who passes it on, stores it or releases it. */
static void* new_object(size_t size, const void* vtable, const IID* iid, void (*destroy)(Object*)) {
    Object* object = calloc(1, size);
    object->vtable = vtable;
    object->references = 1;
    object->iid = iid;
    object->destroy = destroy;
    return object;
}

/* Initialises one named vtable member, casting the function to that member's own type. Slots that
   are not named stay NULL for complete_vtable to fill. The cast also silences the compiler about a
   wrong signature, so parameters must be checked against the SDK header by hand. */
#define SLOT(vtable_type, member, function) .member = (__typeof__(((vtable_type*)0)->member))(function)
/* Through the vtable: handlers and streams are the backend's objects, not ours. */
#define ADD_REF(pointer) IUnknown_AddRef((IUnknown*)(pointer))
#define RELEASE(pointer) IUnknown_Release((IUnknown*)(pointer))

/* ---- the state of the one web view --------------------------------------- */

typedef struct {
    /* The parent window given when the controller was created; record_window measures it and the
       "close" command posts WM_CLOSE to it. */
    HWND window;
    RECT bounds;
    /* Stored whole, with its final "*". request_resource leaves off the last character to compare
       prefixes, and load_subresources leaves off the last two to get the bare origin. */
    wchar_t* filter;  /* the resource filter's prefix, before its "*" */
    ICoreWebView2WebResourceRequestedEventHandler* on_request;
    ICoreWebView2WebMessageReceivedEventHandler* on_message;
    ICoreWebView2NewWindowRequestedEventHandler* on_new_window;
    ICoreWebView2NavigationStartingEventHandler* on_navigation;
    /* The environment, controller and web view keep the reference they were created with, so they
       outlive whatever the backend releases. */
    ICoreWebView2Environment* environment;
    ICoreWebView2Controller* controller;
    ICoreWebView2* web_view;
    /* Added to by ExecuteScript and not cleared, so "await" also finds text from a script that ran
       before the await line was reached. */
    Buffer page_scripts;  /* every script run in the page, for "await" */
    /* Set by the first navigation that is not cancelled and never reset. Until then tick does not
       run the page's script. */
    BOOL page_loaded;
    char** script;        /* the script's lines */
    size_t script_size, script_next;
    /* Points into one of the lines in script, which are not freed, so no copy is needed. NULL when
       nothing is awaited. */
    const char* awaiting;
    DWORD awaiting_since;
    /* Set when the backend closes the controller; play starts no further command after that. */
    BOOL closed;
} State;

static State state;

/* Work the real runtime does later, on the window's thread: completions are
 * never called from inside the call that asked for them. */
typedef struct Task {
    void (*run)(void* first, void* second);
    void* first;
    void* second;
    struct Task* next;
} Task;
static Task* tasks;

/* Adds the task at the end, so completions run in the order they were asked for. Whatever first
   and second own is the task function's to release: tick frees just the Task itself. A handler
   passed here needs its own reference, taken by the caller and released by the completion
   function. */
static void later(void (*run)(void*, void*), void* first, void* second) {
    Task* task = calloc(1, sizeof *task);
    task->run = run;
    task->first = first;
    task->second = second;
    /* end points at the link to fill, either the list head or the last task's next, so an empty
       list needs no special case. */
    Task** end = &tasks;
    while (*end) end = &(*end)->next;
    *end = task;
}

/* ---- settings ------------------------------------------------------------ */

static HRESULT STDMETHODCALLTYPE settings_put_zoom(ICoreWebView2Settings* self, BOOL enabled) {
    (void)self;
    Line line = line_start("settings");
    line_bool(&line, "zoom_control", enabled);
    line_end(&line);
    return S_OK;
}

static ICoreWebView2SettingsVtbl settings_vtable = {
    SLOT(ICoreWebView2SettingsVtbl, put_IsZoomControlEnabled, settings_put_zoom),
};

/* ---- resource requests and responses ------------------------------------- */

typedef struct {
    Object object;
    wchar_t* uri;
} Request;

static HRESULT STDMETHODCALLTYPE request_get_uri(ICoreWebView2WebResourceRequest* self, LPWSTR* uri) {
    *uri = co_string(((Request*)self)->uri);
    return S_OK;
}

static void request_destroy(Object* self) { free(((Request*)self)->uri); }

static ICoreWebView2WebResourceRequestVtbl request_vtable = {
    SLOT(ICoreWebView2WebResourceRequestVtbl, get_Uri, request_get_uri),
};

typedef struct {
    Object object;
    IStream* content;
    int status;
    wchar_t* headers;
} Response;

/* Gives back the reference to the stream that environment_create_response took, and frees its copy
   of the headers. */
static void response_destroy(Object* self) {
    Response* response = (Response*)self;
    if (response->content) IStream_Release(response->content);
    free(response->headers);
}

/* Has no methods of its own: complete_vtable fills IUnknown and points everything else at
   not_implemented. request_resource reads the Response fields directly and needs no getters. */
static ICoreWebView2WebResourceResponseVtbl response_vtable;

/* Owns one reference to the request and, once one has been set, one to the response; both are
   released in request_args_destroy. */
typedef struct {
    Object object;
    ICoreWebView2WebResourceRequest* request;
    ICoreWebView2WebResourceResponse* response;
} RequestArgs;

/* The caller receives a reference of its own, as COM getters require, and the one held by the
   arguments stays in place. */
static HRESULT STDMETHODCALLTYPE request_args_get_request(ICoreWebView2WebResourceRequestedEventArgs* self,
                                                          ICoreWebView2WebResourceRequest** request) {
    *request = ((RequestArgs*)self)->request;
    ADD_REF(*request);
    return S_OK;
}

static HRESULT STDMETHODCALLTYPE request_args_put_response(ICoreWebView2WebResourceRequestedEventArgs* self,
                                                           ICoreWebView2WebResourceResponse* response) {
    RequestArgs* args = (RequestArgs*)self;
    /* The new response is referenced before the old one is released. In the other order, setting
       the same object twice could drop its last reference and free it while it is still wanted. */
    if (response) ADD_REF(response);
    if (args->response) RELEASE(args->response);
    args->response = response;
    return S_OK;
}

static void request_args_destroy(Object* self) {
    RequestArgs* args = (RequestArgs*)self;
    RELEASE(args->request);
    if (args->response) RELEASE(args->response);
}

static ICoreWebView2WebResourceRequestedEventArgsVtbl request_args_vtable = {
    SLOT(ICoreWebView2WebResourceRequestedEventArgsVtbl, get_Request, request_args_get_request),
    SLOT(ICoreWebView2WebResourceRequestedEventArgsVtbl, put_Response, request_args_put_response),
};

static void request_resource(const wchar_t* uri, Buffer* body_out);

/* ---- navigation ---------------------------------------------------------- */

typedef struct {
    Object object;
    wchar_t* uri;
    BOOL user_initiated;
    /* FALSE from the zeroed allocation, so a navigation goes ahead unless the handler sets it. */
    BOOL cancel;
} NavigationArgs;

static HRESULT STDMETHODCALLTYPE navigation_get_uri(ICoreWebView2NavigationStartingEventArgs* self, LPWSTR* uri) {
    *uri = co_string(((NavigationArgs*)self)->uri);
    return S_OK;
}
static HRESULT STDMETHODCALLTYPE navigation_get_user_initiated(ICoreWebView2NavigationStartingEventArgs* self,
                                                               BOOL* user_initiated) {
    *user_initiated = ((NavigationArgs*)self)->user_initiated;
    return S_OK;
}
static HRESULT STDMETHODCALLTYPE navigation_put_cancel(ICoreWebView2NavigationStartingEventArgs* self, BOOL cancel) {
    ((NavigationArgs*)self)->cancel = cancel;
    return S_OK;
}
static void navigation_destroy(Object* self) { free(((NavigationArgs*)self)->uri); }

static ICoreWebView2NavigationStartingEventArgsVtbl navigation_vtable = {
    SLOT(ICoreWebView2NavigationStartingEventArgsVtbl, get_Uri, navigation_get_uri),
    SLOT(ICoreWebView2NavigationStartingEventArgsVtbl, get_IsUserInitiated, navigation_get_user_initiated),
    SLOT(ICoreWebView2NavigationStartingEventArgsVtbl, put_Cancel, navigation_put_cancel),
};

/* Requests every root-relative src="/..." and href="/..." of a document. */
static void load_subresources(const char* document) {
    const char* attributes[] = {"src=\"/", "href=\"/"};
    for (size_t a = 0; a < 2; ++a) {
        for (const char* at = strstr(document, attributes[a]); at; at = strstr(at + 1, attributes[a])) {
            /* Steps past the opening quote to the path's slash. For src="/a.js" path points at
               /a.js and end at the closing quote, which makes 5 characters to copy. */
            const char* path = strchr(at, '"') + 1;
            const char* end = strchr(path, '"');
            /* An attribute without a closing quote is skipped, and so is a path starting with two
               slashes, which names another host and is not root-relative. */
            if (end == NULL || path[1] == '/') continue;
            char* relative = calloc(1, (size_t)(end - path) + 1);
            memcpy(relative, path, (size_t)(end - path));
            wchar_t* wide = utf16_of(relative);
            /* The filter is the origin followed by "/" and "*". */
            size_t origin_size = wcslen(state.filter) - 2;
            /* The zeroed memory supplies the terminator that wcsncpy leaves out when it copies
               exactly origin_size characters; wcscat needs it to find the end. The path brings its
               own leading slash, so the origin is taken without one. */
            wchar_t* uri = calloc(origin_size + wcslen(wide) + 1, sizeof(wchar_t));
            wcsncpy(uri, state.filter, origin_size);
            wcscat(uri, wide);
            request_resource(uri, NULL);
            free(uri);
            free(wide);
            free(relative);
        }
    }
}

/* Runs one top-level navigation from start to end before it returns: the backend's handler
   decides, the outcome is recorded, then the document and its subresources are requested. The
   record therefore shows "navigation" ahead of the "request" lines it caused. */
static void navigate(const wchar_t* uri, BOOL user_initiated) {
    NavigationArgs* args = new_object(sizeof(NavigationArgs), &navigation_vtable,
                                      &IID_ICoreWebView2NavigationStartingEventArgs, navigation_destroy);
    args->uri = _wcsdup(uri);
    args->user_initiated = user_initiated;
    /* Invoke returns after the handler has run, so args->cancel holds the backend's decision when
       it is read below. */
    if (state.on_navigation) {
        ICoreWebView2NavigationStartingEventHandler_Invoke(state.on_navigation, state.web_view,
                                                           (ICoreWebView2NavigationStartingEventArgs*)args);
    }
    Line line = line_start("navigation");
    line_wide(&line, "uri", uri);
    line_bool(&line, "user_initiated", user_initiated);
    line_bool(&line, "cancelled", args->cancel);
    line_end(&line);
    if (!args->cancel) {
        Buffer document = {0};
        request_resource(uri, &document);
        /* data stays NULL when nobody answered or the body was empty; there is nothing to search
           then. */
        if (document.data) load_subresources(document.data);
        free(document.data);
        /* Set even if the request got no answer, so the page's script still plays and the test can
           go on to record what happened. */
        state.page_loaded = TRUE;
    }
    RELEASE(args);
}

/* The 64-bit FNV-1a hash: each byte is mixed in by XOR before the multiplication, and overflow
   wraps as the algorithm expects. The unsigned cast keeps bytes from 0x80 up from being
   sign-extended into the upper bits. Empty input returns the starting value, cbf29ce484222325 in
   hexadecimal. */
static unsigned long long fnv1a(const char* bytes, size_t size) {
    unsigned long long hash = 14695981039346656037ULL;
    for (size_t i = 0; i < size; ++i) {
        hash ^= (unsigned char)bytes[i];
        hash *= 1099511628211ULL;
    }
    return hash;
}

/* Asks the backend for `uri` as the page would, records the answer and keeps
 * its body in `body_out` when given. */
static void request_resource(const wchar_t* uri, Buffer* body_out) {
    Line line = line_start("request");
    line_wide(&line, "uri", uri);
    /* Compares up to and including the slash before the "*", so a host whose name merely begins
       with the filter's host does not match. Without a filter nothing matches and the handler is
       not asked, which ends up as status null in the record. */
    BOOL filtered = state.filter && wcsncmp(uri, state.filter, wcslen(state.filter) - 1) == 0;
    RequestArgs* args = new_object(sizeof(RequestArgs), &request_args_vtable,
                                   &IID_ICoreWebView2WebResourceRequestedEventArgs, request_args_destroy);
    Request* request = new_object(sizeof(Request), &request_vtable, &IID_ICoreWebView2WebResourceRequest, request_destroy);
    request->uri = _wcsdup(uri);
    /* Hands over the reference from creation, so there is no ADD_REF here; releasing the arguments
       releases the request too. */
    args->request = (ICoreWebView2WebResourceRequest*)request;
    if (filtered && state.on_request) {
        ICoreWebView2WebResourceRequestedEventHandler_Invoke(state.on_request, state.web_view,
                                                             (ICoreWebView2WebResourceRequestedEventArgs*)args);
    }
    /* Reads the struct behind the interface, which relies on the response having been made by this
       library's CreateWebResourceResponse. */
    Response* response = (Response*)args->response;
    if (response == NULL) {
        line_raw(&line, "status", "null");
    } else {
        line_number(&line, "status", response->status);
        /* "Content-Type: text/html" → "text/html" */
        const wchar_t* type = response->headers ? wcsstr(response->headers, L"Content-Type: ") : NULL;
        /* 14 is the length of "Content-Type: " with its space. Without such a header the field is
           recorded as an empty string. */
        line_wide(&line, "content_type", type ? type + 14 : L"");
        Buffer body = {0};
        if (response->content) {
            LARGE_INTEGER start = {{0}};
            /* Reads from the beginning wherever the stream's position was left; a stream that has
               just been written to stands at its end and would otherwise look empty. */
            IStream_Seek(response->content, start, STREAM_SEEK_SET, NULL);
            char chunk[4096];
            ULONG got = 0;
            while (SUCCEEDED(IStream_Read(response->content, chunk, sizeof chunk, &got)) && got > 0) append(&body, chunk, got);
        }
        line_number(&line, "length", (long long)body.size);
        char hash[24];
        /* An empty body has no data pointer, so "" stands in for it. The hash is padded to 16
           hexadecimal digits, which fit in the 24 bytes with the terminator. */
        snprintf(hash, sizeof hash, "%016llx", fnv1a(body.data ? body.data : "", body.size));
        line_text(&line, "fnv1a", hash);
        /* The buffer passes to the caller, who frees it. Without an answer body_out is left
           untouched, so callers should zero it first, as navigate does. */
        if (body_out) {
            *body_out = body;
        } else {
            free(body.data);
        }
    }
    line_end(&line);
    /* Frees the arguments, the request and the arguments' reference to the response, unless the
       backend kept references of its own. response must not be used after this. */
    RELEASE(args);
}

/* ---- web messages and new windows ---------------------------------------- */

typedef struct {
    Object object;
    wchar_t* text;
} MessageArgs;

static HRESULT STDMETHODCALLTYPE message_try_get_string(ICoreWebView2WebMessageReceivedEventArgs* self, LPWSTR* text) {
    *text = co_string(((MessageArgs*)self)->text);
    return S_OK;
}
static void message_destroy(Object* self) { free(((MessageArgs*)self)->text); }

static ICoreWebView2WebMessageReceivedEventArgsVtbl message_vtable = {
    SLOT(ICoreWebView2WebMessageReceivedEventArgsVtbl, TryGetWebMessageAsString, message_try_get_string),
};

typedef struct {
    Object object;
    wchar_t* uri;
    /* Starts as FALSE, so a request that no handler claims is recorded as not handled. */
    BOOL handled;
} NewWindowArgs;

static HRESULT STDMETHODCALLTYPE new_window_get_uri(ICoreWebView2NewWindowRequestedEventArgs* self, LPWSTR* uri) {
    *uri = co_string(((NewWindowArgs*)self)->uri);
    return S_OK;
}
static HRESULT STDMETHODCALLTYPE new_window_put_handled(ICoreWebView2NewWindowRequestedEventArgs* self, BOOL handled) {
    ((NewWindowArgs*)self)->handled = handled;
    return S_OK;
}
static HRESULT STDMETHODCALLTYPE new_window_get_user_initiated(ICoreWebView2NewWindowRequestedEventArgs* self,
                                                               BOOL* user_initiated) {
    (void)self;
    *user_initiated = TRUE;
    return S_OK;
}
static void new_window_destroy(Object* self) { free(((NewWindowArgs*)self)->uri); }

static ICoreWebView2NewWindowRequestedEventArgsVtbl new_window_vtable = {
    SLOT(ICoreWebView2NewWindowRequestedEventArgsVtbl, get_Uri, new_window_get_uri),
    SLOT(ICoreWebView2NewWindowRequestedEventArgsVtbl, put_Handled, new_window_put_handled),
    SLOT(ICoreWebView2NewWindowRequestedEventArgsVtbl, get_IsUserInitiated, new_window_get_user_initiated),
};

/* ---- the web view -------------------------------------------------------- */

static HRESULT STDMETHODCALLTYPE web_view_get_settings(ICoreWebView2* self, ICoreWebView2Settings** settings) {
    (void)self;
    *settings = new_object(sizeof(Object), &settings_vtable, &IID_ICoreWebView2Settings, NULL);
    return S_OK;
}

static HRESULT STDMETHODCALLTYPE web_view_add_filter(ICoreWebView2* self, LPCWSTR uri,
                                                     COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
    (void)self;
    (void)context;
    /* One filter, the origin followed by "/" and "*", is all the backend asks for. */
    free(state.filter);
    state.filter = _wcsdup(uri);
    Line line = line_start("filter");
    line_wide(&line, "uri", uri);
    line_end(&line);
    return S_OK;
}

/* Keeps one handler of each kind, as the backend adds one of each. */
#define KEEP_HANDLER(field, handler, token) \
    do {                                    \
        if (state.field) RELEASE(state.field); \
        state.field = (handler);            \
        ADD_REF(state.field);               \
        (token)->value = 1;                 \
    } while (0)

static HRESULT STDMETHODCALLTYPE web_view_add_requested(ICoreWebView2* self,
                                                        ICoreWebView2WebResourceRequestedEventHandler* handler,
                                                        EventRegistrationToken* token) {
    (void)self;
    /* The handler is kept with a reference and a previous one is released. The token is 1 for each
       kind of event. The matching remove_ methods are not provided, so a call to one shows up as
       unexpected_call. */
    KEEP_HANDLER(on_request, handler, token);
    return S_OK;
}
static HRESULT STDMETHODCALLTYPE web_view_add_message(ICoreWebView2* self,
                                                      ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                      EventRegistrationToken* token) {
    (void)self;
    KEEP_HANDLER(on_message, handler, token);
    return S_OK;
}
static HRESULT STDMETHODCALLTYPE web_view_add_new_window(ICoreWebView2* self,
                                                         ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                         EventRegistrationToken* token) {
    (void)self;
    KEEP_HANDLER(on_new_window, handler, token);
    return S_OK;
}
static HRESULT STDMETHODCALLTYPE web_view_add_navigation(ICoreWebView2* self,
                                                         ICoreWebView2NavigationStartingEventHandler* handler,
                                                         EventRegistrationToken* token) {
    (void)self;
    KEEP_HANDLER(on_navigation, handler, token);
    return S_OK;
}

/* Runs from tick. Reports success with the fixed script id "1", then releases the reference
   web_view_add_script took to keep the handler alive in between. */
static void complete_script_added(void* handler, void* unused) {
    (void)unused;
    ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler_Invoke(
        (ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler*)handler, S_OK, L"1");
    RELEASE(handler);
}

/* The script is recorded but not run, and it is not added to page_scripts, so "await" does not see
   its text. The completion handler is optional. */
static HRESULT STDMETHODCALLTYPE web_view_add_script(ICoreWebView2* self, LPCWSTR script,
                                                     ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) {
    (void)self;
    Line line = line_start("document_script");
    line_wide(&line, "text", script);
    line_end(&line);
    if (handler) {
        ADD_REF(handler);
        later(complete_script_added, handler, NULL);
    }
    return S_OK;
}

static void navigate_later(void* uri, void* unused) {
    (void)unused;
    navigate(uri, FALSE);
    free(uri);
}

/* The URI is copied because the caller's string need not live until the task runs; navigate_later
   frees the copy. A navigation asked for by the host counts as not user-initiated. */
static HRESULT STDMETHODCALLTYPE web_view_navigate(ICoreWebView2* self, LPCWSTR uri) {
    (void)self;
    later(navigate_later, _wcsdup(uri), NULL);
    return S_OK;
}

static void complete_script_run(void* handler, void* unused) {
    (void)unused;
    ICoreWebView2ExecuteScriptCompletedHandler_Invoke((ICoreWebView2ExecuteScriptCompletedHandler*)handler, S_OK,
                                                      L"null");
    RELEASE(handler);
}

static HRESULT STDMETHODCALLTYPE web_view_execute_script(ICoreWebView2* self, LPCWSTR script,
                                                         ICoreWebView2ExecuteScriptCompletedHandler* handler) {
    (void)self;
    char* text = utf8_of(script);
    append_text(&state.page_scripts, text);
    /* The line break keeps neighbouring scripts apart. An awaited text holds no line break, so it
       cannot match across the end of one script and the start of the next. */
    append_text(&state.page_scripts, "\n");
    Line line = line_start("script");
    line_text(&line, "text", text);
    line_end(&line);
    free(text);
    /* The script's result is reported later as the JSON text null, since nothing is evaluated
       here. The extra reference lasts until complete_script_run. */
    if (handler) {
        ADD_REF(handler);
        later(complete_script_run, handler, NULL);
    }
    return S_OK;
}

static ICoreWebView2Vtbl web_view_vtable = {
    SLOT(ICoreWebView2Vtbl, get_Settings, web_view_get_settings),
    SLOT(ICoreWebView2Vtbl, AddWebResourceRequestedFilter, web_view_add_filter),
    SLOT(ICoreWebView2Vtbl, add_WebResourceRequested, web_view_add_requested),
    SLOT(ICoreWebView2Vtbl, add_WebMessageReceived, web_view_add_message),
    SLOT(ICoreWebView2Vtbl, add_NewWindowRequested, web_view_add_new_window),
    SLOT(ICoreWebView2Vtbl, add_NavigationStarting, web_view_add_navigation),
    SLOT(ICoreWebView2Vtbl, AddScriptToExecuteOnDocumentCreated, web_view_add_script),
    SLOT(ICoreWebView2Vtbl, Navigate, web_view_navigate),
    SLOT(ICoreWebView2Vtbl, ExecuteScript, web_view_execute_script),
};

/* ---- the controller ------------------------------------------------------ */

static HRESULT STDMETHODCALLTYPE controller_get_web_view(ICoreWebView2Controller* self, ICoreWebView2** web_view) {
    (void)self;
    *web_view = state.web_view;
    /* This reference is the caller's; the one in state remains. */
    ADD_REF(*web_view);
    return S_OK;
}
static HRESULT STDMETHODCALLTYPE controller_put_bounds(ICoreWebView2Controller* self, RECT bounds) {
    (void)self;
    /* Kept for record_window, which reports these bounds beside the client area so a test can see
       whether the view follows the window's size. */
    state.bounds = bounds;
    return S_OK;
}
static HRESULT STDMETHODCALLTYPE controller_close(ICoreWebView2Controller* self) {
    (void)self;
    state.closed = TRUE;
    Line line = line_start("closed");
    line_end(&line);
    return S_OK;
}

static ICoreWebView2ControllerVtbl controller_vtable = {
    SLOT(ICoreWebView2ControllerVtbl, get_CoreWebView2, controller_get_web_view),
    SLOT(ICoreWebView2ControllerVtbl, put_Bounds, controller_put_bounds),
    SLOT(ICoreWebView2ControllerVtbl, Close, controller_close),
};

/* ---- the environment ----------------------------------------------------- */

static void complete_controller(void* handler, void* unused) {
    (void)unused;
    ICoreWebView2CreateCoreWebView2ControllerCompletedHandler_Invoke(
        (ICoreWebView2CreateCoreWebView2ControllerCompletedHandler*)handler, S_OK, state.controller);
    RELEASE(handler);
}

/* Creates the web view together with the controller, because the backend may ask for it as soon as
   complete_controller runs. The handler is called from tick, not from here. */
static HRESULT STDMETHODCALLTYPE environment_create_controller(ICoreWebView2Environment* self, HWND parent,
                                                               ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
    (void)self;
    state.window = parent;
    state.web_view = new_object(sizeof(Object), &web_view_vtable, &IID_ICoreWebView2, NULL);
    state.controller = new_object(sizeof(Object), &controller_vtable, &IID_ICoreWebView2Controller, NULL);
    ADD_REF(handler);
    later(complete_controller, handler, NULL);
    return S_OK;
}

static HRESULT STDMETHODCALLTYPE environment_create_response(ICoreWebView2Environment* self, IStream* content,
                                                             int status, LPCWSTR reason, LPCWSTR headers,
                                                             ICoreWebView2WebResourceResponse** out) {
    (void)self;
    (void)reason;
    Response* response =
        new_object(sizeof(Response), &response_vtable, &IID_ICoreWebView2WebResourceResponse, response_destroy);
    response->content = content;
    /* The response shares the stream and does not copy it. Its bytes are read in request_resource
       after the backend's handler has returned, so the reference is what keeps the stream alive
       until then. */
    if (content) IStream_AddRef(content);
    response->status = status;
    response->headers = _wcsdup(headers ? headers : L"");
    *out = (ICoreWebView2WebResourceResponse*)response;
    return S_OK;
}

static ICoreWebView2EnvironmentVtbl environment_vtable = {
    SLOT(ICoreWebView2EnvironmentVtbl, CreateCoreWebView2Controller, environment_create_controller),
    SLOT(ICoreWebView2EnvironmentVtbl, CreateWebResourceResponse, environment_create_response),
};

/* ---- the page's script --------------------------------------------------- */

static void record_window(void) {
    wchar_t title[256] = L"";
    GetWindowTextW(state.window, title, 256);
    RECT client = {0};
    GetClientRect(state.window, &client);
    /* Top-level windows of this process that are shown. */
    long long shown = 0;
    /* Walks the desktop's top-level windows from the top of the Z order down, counting those that
       belong to this process, are visible and have no parent. GetParent also returns the owner of
       a popup, so an owned dialog is not counted. */
    for (HWND window = GetTopWindow(NULL); window; window = GetWindow(window, GW_HWNDNEXT)) {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        if (process == GetCurrentProcessId() && IsWindowVisible(window) && GetParent(window) == NULL) ++shown;
    }
    char size[64];
    Line line = line_start("window");
    line_wide(&line, "title", title);
    /* The same small buffer serves both pairs, because line_raw copies the text into the line
       before it is overwritten. */
    snprintf(size, sizeof size, "[%ld,%ld]", client.right - client.left, client.bottom - client.top);
    line_raw(&line, "client", size);
    snprintf(size, sizeof size, "[%ld,%ld]", state.bounds.right - state.bounds.left, state.bounds.bottom - state.bounds.top);
    line_raw(&line, "bounds", size);
    line_number(&line, "top_level_windows", shown);
    line_end(&line);
}

/* Delivers text to the message handler right away; it runs inside tick, so the backend sees it on
   the window's thread. With no handler the message is lost, and in neither case is a line
   recorded. */
static void post_message(const char* text) {
    MessageArgs* args = new_object(sizeof(MessageArgs), &message_vtable,
                                   &IID_ICoreWebView2WebMessageReceivedEventArgs, message_destroy);
    args->text = utf16_of(text);
    if (state.on_message) {
        ICoreWebView2WebMessageReceivedEventHandler_Invoke(state.on_message, state.web_view,
                                                           (ICoreWebView2WebMessageReceivedEventArgs*)args);
    }
    RELEASE(args);
}

/* Records the request after the handler has run, so "handled" shows its answer. No window is
   opened whatever the answer is. */
static void request_new_window(const char* uri) {
    NewWindowArgs* args = new_object(sizeof(NewWindowArgs), &new_window_vtable,
                                     &IID_ICoreWebView2NewWindowRequestedEventArgs, new_window_destroy);
    args->uri = utf16_of(uri);
    if (state.on_new_window) {
        ICoreWebView2NewWindowRequestedEventHandler_Invoke(state.on_new_window, state.web_view,
                                                           (ICoreWebView2NewWindowRequestedEventArgs*)args);
    }
    Line line = line_start("new_window");
    line_text(&line, "uri", uri);
    line_bool(&line, "handled", args->handled);
    line_end(&line);
    RELEASE(args);
}

/* "C:\dir\a b.bin" → "file:///C:/dir/a%20b.bin", as a drop navigates. */
static void drop_file(const char* path) {
    wchar_t* wide = utf16_of(path);
    wchar_t uri[2048];
    DWORD size = 2048;
    /* The navigation counts as user-initiated. A path that cannot be turned into a URI, or whose
       URI does not fit the buffer, causes no navigation and no record line. */
    if (SUCCEEDED(UrlCreateFromPathW(wide, uri, &size, 0))) navigate(uri, TRUE);
    free(wide);
}

static void load_script(void) {
    wchar_t path[MAX_PATH];
    DWORD got = GetEnvironmentVariableW(L"WEBVIEW2_STAND_IN_SCRIPT", path, MAX_PATH);
    /* Without a usable path the script stays empty; the page still loads, but play has nothing to
       do. */
    if (got == 0 || got >= MAX_PATH) return;
    FILE* file = _wfopen(path, L"rb");
    if (file == NULL) return;
    char text[65536];
    while (fgets(text, sizeof text, file)) {
        /* Cuts the line at the first CR or LF, so files with Windows and Unix line endings give
           the same commands. */
        text[strcspn(text, "\r\n")] = 0;
        if (text[0] == 0 || text[0] == '#') continue;
        /* Moves just the array of pointers. The lines are separate allocations and keep their
           addresses, which state.awaiting depends on. */
        state.script = realloc(state.script, sizeof(char*) * (state.script_size + 1));
        state.script[state.script_size++] = _strdup(text);
    }
    fclose(file);
}

/* Runs script lines until one has to wait. */
static void play(void) {
    /* An await from an earlier tick is settled first: the text has appeared, the time is up, or
       this tick ends here and the next one looks again. A timeout is recorded and the script
       carries on with the following line. */
    if (state.awaiting) {
        if (state.page_scripts.data && strstr(state.page_scripts.data, state.awaiting)) {
            state.awaiting = NULL;
        } else if (GetTickCount() - state.awaiting_since > 60000) {
            Line line = line_start("timeout");
            line_text(&line, "awaiting", state.awaiting);
            line_end(&line);
            state.awaiting = NULL;
        } else {
            return;
        }
    }
    while (!state.awaiting && !state.closed && state.script_next < state.script_size) {
        /* The index moves on before the command runs, so a command is not repeated if a handler
           pumps messages and tick is entered again. */
        const char* command = state.script[state.script_next++];
        const char* argument = strchr(command, ' ');
        /* Everything after the first space is the argument, further spaces included: "message a b"
           posts "a b". A command without a space gets an empty argument. */
        argument = argument ? argument + 1 : "";
        if (strncmp(command, "window", 6) == 0) {
            record_window();
        } else if (strncmp(command, "message ", 8) == 0) {
            post_message(argument);
        } else if (strncmp(command, "await ", 6) == 0) {
            /* Ends the loop through its condition. The text is first looked for on the next tick,
               even if a script has already supplied it. */
            state.awaiting = argument;
            state.awaiting_since = GetTickCount();
        } else if (strncmp(command, "navigate ", 9) == 0) {
            wchar_t* uri = utf16_of(argument);
            navigate(uri, FALSE);
            free(uri);
        } else if (strncmp(command, "new-window ", 11) == 0) {
            request_new_window(argument);
        } else if (strncmp(command, "drop ", 5) == 0) {
            drop_file(argument);
        } else if (strcmp(command, "close") == 0) {
            /* Posted and not sent, so the window handles it after this timer callback has
               returned. Returning here leaves the lines after "close" to a later tick, which runs
               them only if the controller has not been closed by then. */
            PostMessageW(state.window, WM_CLOSE, 0, 0);
            return;
        }
    }
}

static void CALLBACK tick(HWND window, UINT message, UINT_PTR timer, DWORD time) {
    (void)window;
    (void)message;
    (void)timer;
    (void)time;
    /* Takes each task off the list before running it, because running it may queue more. Those are
       run in the same pass: the environment's completion can ask for a controller, and that
       completion can ask for a navigation, all within one tick. */
    while (tasks) {
        Task* task = tasks;
        tasks = task->next;
        task->run(task->first, task->second);
        free(task);
    }
    /* Comes after the tasks, so completions the backend is waiting for are delivered before the
       page acts again. */
    if (state.page_loaded) play();
}

/* ---- the loader's entry -------------------------------------------------- */

static void complete_environment(void* handler, void* unused) {
    (void)unused;
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler_Invoke(
        (ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*)handler, S_OK, state.environment);
    RELEASE(handler);
}

/* Where the backend enters. It prepares the vtables, reads the page's script and returns at once;
   the rest happens in tick. From there the environment handler is called, the backend creates the
   controller, registers its handlers and navigates, and the first loaded page starts the script. */
__declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    (void)browser_folder;
    (void)options;
    /* All tables are completed before the first object is created, as none of them has its
       IUnknown functions until then. */
    complete_vtable(&settings_vtable, sizeof settings_vtable);
    complete_vtable(&request_vtable, sizeof request_vtable);
    complete_vtable(&response_vtable, sizeof response_vtable);
    complete_vtable(&request_args_vtable, sizeof request_args_vtable);
    complete_vtable(&navigation_vtable, sizeof navigation_vtable);
    complete_vtable(&message_vtable, sizeof message_vtable);
    complete_vtable(&new_window_vtable, sizeof new_window_vtable);
    complete_vtable(&web_view_vtable, sizeof web_view_vtable);
    complete_vtable(&controller_vtable, sizeof controller_vtable);
    complete_vtable(&environment_vtable, sizeof environment_vtable);
    load_script();

    Line line = line_start("environment");
    line_wide(&line, "user_data_folder", user_data_folder);
    line_end(&line);
    state.environment = new_object(sizeof(Object), &environment_vtable, &IID_ICoreWebView2Environment, NULL);
    /* Keeps the handler alive after this call returns; complete_environment releases it. */
    ADD_REF(handler);
    later(complete_environment, handler, NULL);
    /* With no window given, the timer belongs to the calling thread and fires about every 20 ms
       through that thread's message loop. If the thread does not pump messages, no completion
       arrives and the script does not play. */
    SetTimer(NULL, 0, 20, tick);
    return S_OK;
}

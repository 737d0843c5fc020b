/*
 * NativeAPI: native device services for a desktop companion app that links a phone to a PC.
 *
 * A flat C interface of exactly 46 functions. The host installs its callbacks first (they are
 * plain pointer slots written without a lock: install them before any other call and do not
 * change them while calls are in flight), then calls the other functions from any of its
 * threads. What happens later reaches the host only through the callbacks, which may be
 * called on any thread, concurrently: the host's own thread inside a call, a platform worker
 * thread for platform events and for operations that finish after their call returned, or one
 * of the library's own threads. Every text, JSON text and buffer handed to a callback lives
 * only for that call.
 *
 * No function ever lets an exception or a crash reach the host: bad arguments give the
 * documented neutral result and, where the system logs, a log line.
 *
 * Texts: UTF-8 for the toast functions; the "ANSI code page" texts of the hotspot and WLAN
 * functions are UTF-8 on this platform as well; SetToastAppTitle takes UTF-16.
 *
 * Bluetooth addresses are 64-bit integers holding the 48-bit address in their low bits.
 * BLE status codes of ble_connect and ble_send: 0 success, 33 not done, 34 the wait ran out
 * (or the operation ended cancelled or in error first), 37 no registered client connection.
 *
 * Unloading: once the library has handed the platform work of its own (any BLE operation,
 * scan, pairing or wait, Wi-Fi Direct, the toast activator that the first toast call of a
 * process without package identity registers for the shell to call on a click, or a thread
 * of its own has started: start() begins the radio check on one), it keeps itself loaded
 * until the process ends, so that a late completion or a click never runs in unloaded code:
 * a later dlclose or FreeLibrary returns at once and leaves it resident. An unload before
 * that stops the GATT server and starts the closes of the BLE clients without waiting for
 * them (and takes a toast activator out of the process's COM class table, should the library
 * have been unable to keep itself loaded). At the end of the process (a return from main or
 * exit() without stop()) the library does nothing, whether the host loaded it with dlopen or
 * LoadLibrary or linked it at load time: no log line, no wait and no platform call (no COM
 * call either), however long a phone's close would take.
 *
 * Usable from C99 and C++.
 */
#ifndef NATIVEAPI_H
#define NATIVEAPI_H

#include <stddef.h>
#include <stdint.h>

/* On Windows the functions are imported from NativeAPI.dll; the library's own build defines
 * NATIVEAPI_BUILDING. */
#if defined(_WIN32) && defined(NATIVEAPI_BUILDING)
#define NATIVEAPI_EXPORT __declspec(dllexport)
#define NATIVEAPI_CALL __cdecl
#elif defined(_WIN32)
#define NATIVEAPI_EXPORT __declspec(dllimport)
#define NATIVEAPI_CALL __cdecl
#else
#define NATIVEAPI_EXPORT __attribute__((visibility("default")))
#define NATIVEAPI_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A UTF-16 code unit: wchar_t on Windows, char16_t elsewhere (uint_least16_t in C, which has
 * the same size and representation). */
#if defined(_WIN32)
typedef wchar_t NativeWideChar;
#elif defined(__cplusplus)
typedef char16_t NativeWideChar;
#else
typedef uint_least16_t NativeWideChar;
#endif

/* ---- Callback types ------------------------------------------------------------------ */

/* A log line: level 1 debug, 2 info, 3 warning, 4 error; tag of the source unit; the text
 * "File.cpp:<line> message", at most 2047 bytes, always UTF-8 (bytes of a host's text or an
 * SSID that are not UTF-8 show as U+FFFD). */
typedef void (*LogCallback)(int32_t level, const char* tag, const char* text);
/* An event: action name and payload (JSON in all but two cases). */
typedef void (*BroadcastCallback)(const char* action, const char* json);
/* Bytes received over BLE or found while scanning; `id` says what they are (1826/1830 writes
 * to this PC's "channel"/"message", 1829 data from a phone over a client connection, 21062,
 * 1824 and 9 advertisement data). */
typedef void (*BleRawDataCallback)(uint64_t address, uint16_t id, const uint8_t* data,
                                   uint32_t length);
/* A user's response to a toast: activation argument and reply content, UTF-8. */
typedef void (*NotifyResponseCallback)(const char* argument, const char* content);
/* A network change, on the platform thread that delivers it: the network's connectivity bits
 * (non-zero, some bit of 0x660 set) when a network with local or internet reach is present,
 * -1 when a network's category changed (ask GetCurrentNetWorkType), 0 when connectivity
 * dropped to nothing. Also called while hibernating. */
typedef void (*NetWorkChangedCallback)(int32_t value);
/* Progress of a hotspot run; called from the hotspot worker and tethering threads. */
typedef void (*HotspotStatusCallback)(const char* ssid, int32_t state, int32_t kind,
                                      const char* ip, const char* gateway,
                                      const char* interfaceDescription);
/* End of StopWiFi's leave-and-restore; the code is always 2. Called on the calling thread
 * before StopWiFi returns. */
typedef void (*DisconnectCallback)(int32_t code);
/* Result of TurnOnWiFi; called at most once, on the calling thread, before it returns. */
typedef void (*WiFiResultCallback)(int32_t result, int32_t detail);
/* Result of TurnOnBlueTooth: 0 success, 1 failure. */
typedef void (*TurnOnBlueToothCallback)(int32_t result);

/* ---- Lifecycle ----------------------------------------------------------------------- */

/* Creates the process-wide context (network manager, radio monitor, decode probe, IP change
 * notification) and starts the USB phone watcher. Does not block beyond that set-up. The
 * watcher reports the phones plugged in by USB as "usb_ids_changed" with the list of their
 * id tails ("58M123ABCD,2C3D4E5F", at most 255 bytes, never a cut id; "" when none), on
 * platform worker threads, whenever the list changes; a second start changes nothing. A
 * failure to start the watcher is logged and a later start tries again. */
NATIVEAPI_EXPORT void NATIVEAPI_CALL start(void);
/* Stops the USB watcher, destroys the context (the next call that needs it makes a new one;
 * install the network-changed callback again), stops the BLE server and every BLE client.
 * The last list of phones is kept: after a new start it is sent only if it changed. A phone
 * pulled out while stopped leaves the list when the new watcher's first enumeration ends.
 * Waits for an IP change report that is still running. Several stop() calls at the same time
 * end each part once; a platform failure of the watcher is logged (tag "Usb") and the rest of
 * stop runs. */
NATIVEAPI_EXPORT void NATIVEAPI_CALL stop(void);

/* ---- Callbacks (store the pointer; null uninstalls) ---------------------------------- */

NATIVEAPI_EXPORT void NATIVEAPI_CALL log_func(LogCallback callback);
NATIVEAPI_EXPORT void NATIVEAPI_CALL broadcast_send_func(BroadcastCallback callback);
NATIVEAPI_EXPORT void NATIVEAPI_CALL ble_on_raw_data_func(BleRawDataCallback callback);
/* Toast responses arrive on a platform thread (see the toast functions below). */
NATIVEAPI_EXPORT void NATIVEAPI_CALL notify_response_func(NotifyResponseCallback callback);
/* Kept in the context's network manager: creates the context if needed; lost on stop(). */
NATIVEAPI_EXPORT void NATIVEAPI_CALL SetNetWorkChangedCallback(NetWorkChangedCallback callback);

/* ---- BLE GATT server and link -------------------------------------------------------- */

/* Publishes the link service and advertises it with `data` (at most 128 bytes); returns at
 * once, the outcome arrives as "ble_adv_state_changed_action". */
NATIVEAPI_EXPORT void NATIVEAPI_CALL ble_start_advertise(const uint8_t* data, uint32_t length);
/* Stops advertising; does not wait. */
NATIVEAPI_EXPORT void NATIVEAPI_CALL ble_stop_advertise(void);
/* Connects to the phone's link service as GATT client; blocks up to 15 s, whatever the host's
 * callbacks do (the state 1 event may still be with the event callback when it returns 0; a
 * state 0 event of the same connection always follows it). 0 also when a connection of that
 * address is already registered. A call for a phone whose connection is still being set up
 * waits for that setup (within its own 15 s) and returns its result: one connection, one
 * state 1 event per phone. On 34 the step still pending is cancelled and the setup closes
 * itself; a call made while it still closes waits for that (within its own 15 s) and then
 * starts afresh. */
NATIVEAPI_EXPORT uint32_t NATIVEAPI_CALL ble_connect(uint64_t address);
/* Sends `data` (at most 512 bytes) to a subscribed phone by notification (blocks up to 1 s
 * for id 1830, 15 s otherwise) or over the registered client connection (up to 15 s).
 * 0, 33, 34 or 37. */
NATIVEAPI_EXPORT uint32_t NATIVEAPI_CALL ble_send(uint64_t address, uint16_t id,
                                                   const uint8_t* data, uint32_t length);
/* Forgets the phone on the server side, then disconnects its client connection (up to
 * 5000 ms). */
NATIVEAPI_EXPORT void NATIVEAPI_CALL ble_disconnect(uint64_t address);
/* Stops every client connection (up to 5000 ms each), then forgets every phone on the
 * server side. */
NATIVEAPI_EXPORT void NATIVEAPI_CALL ble_disconnect_all(void);

/* ---- Scanning and pairing ------------------------------------------------------------ */

/* Starts passive scanning for phones advertising the link service; does not wait. Found data
 * reaches the raw data callback on platform worker threads (ids 21062, 1824, 9); a stop by the
 * platform is reported as "ble_scan_stopped_action". */
NATIVEAPI_EXPORT void NATIVEAPI_CALL ble_start_scan(void);
/* Stops scanning; does not wait and sends no event. */
NATIVEAPI_EXPORT void NATIVEAPI_CALL ble_stop_scan(void);
/* The local adapter's address, 0 when unknown; blocks up to 2 s. */
NATIVEAPI_EXPORT uint64_t NATIVEAPI_CALL ble_adapter_addr(void);
/* 1 paired, 0 not; blocks up to 2 s. */
NATIVEAPI_EXPORT uint32_t NATIVEAPI_CALL ble_is_paired(uint64_t address);
/* Classic pairing state: 1 paired, 0 not; blocks up to 2 s. */
NATIVEAPI_EXPORT uint32_t NATIVEAPI_CALL bt_is_paired(uint64_t address);
/* Asynchronous pairing by numeric comparison. */
NATIVEAPI_EXPORT void NATIVEAPI_CALL ble_pairing(uint64_t address);
/* Asynchronous unpairing; `flag` selects LE or classic. */
NATIVEAPI_EXPORT void NATIVEAPI_CALL bt_unpairing(uint64_t address, uint8_t flag);

/* ---- Bluetooth radio and audio ------------------------------------------------------- */

/* Switches the Bluetooth radio off and on again; blocks for the whole operation (about 4 s
 * when the radio was on, 2 s when it was off or on failure, plus however long the platform
 * takes to answer its lookups of the adapter and its radio, each waited for at most 15 s: a
 * lookup not answered by then counts as no adapter or no radio, so the call always returns)
 * and reports 0 (the radio is on again) or 1 through `callback` (null is skipped) on the
 * calling thread. After a success the radio check is restarted as OnHardWareChanged does. */
NATIVEAPI_EXPORT void NATIVEAPI_CALL TurnOnBlueTooth(TurnOnBlueToothCallback callback);
/* Starts a fresh radio presence and role check on a thread of the library and returns at
 * once; a check still running is superseded (it sends nothing more), never waited for.
 * "ble_state_changed_action" {"state":0|1,"central":0|1,"peripheral":0|1} arrives on that
 * thread: for no radio at every check, for a radio only when the last check did not find
 * one. The first check runs when the library's context is created (start). */
NATIVEAPI_EXPORT void NATIVEAPI_CALL OnHardWareChanged(void);
/* Asynchronous, returns at once: opens the A2DP audio sink for the paired phone whose
 * Bluetooth address is exactly `address` (the whole 48-bit address; an address no audio
 * endpoint has opens nothing), retrying every 3 s until it opens or a2dp_close is called for
 * that address. The opening and the phone ending the stream are reported on platform threads
 * as "a2dp_state_changed" {"btAddr":<address>,"state":1|0}; failed attempts send nothing.
 * Each phone is handled on its own: one phone's retries, success or close neither hold back
 * nor end another phone's events or retries. */
NATIVEAPI_EXPORT void NATIVEAPI_CALL a2dp_open(uint64_t address);
/* Closes that phone's A2DP audio sink connection on the calling thread and ends an open of
 * that address still under way (also one still looking the phone up: its audio does not
 * start afterwards); sends no event. */
NATIVEAPI_EXPORT void NATIVEAPI_CALL a2dp_close(uint64_t address);

/* ---- Wi-Fi Direct -------------------------------------------------------------------- */

/* Asynchronous, returns at once: advertises the PC as Wi-Fi Direct autonomous group owner
 * (discoverable, intensive listening) and, once the advertisement runs, accepts phones that
 * ask to connect (group owner intent 15; a pairing left from an earlier connection is removed
 * and the connect tried once more). The host follows it through "wifi_direct_state_changed"
 * {"state":N}: 0 not advertising, 1 advertising and listening, 2 a phone is connected,
 * 3 the platform aborted the advertisement (radio off or in use). A second call while
 * advertising, or while a start is still under way (until the platform reported on it; also
 * from several threads at once), changes nothing and sends no event: one publisher, started
 * once. */
NATIVEAPI_EXPORT void NATIVEAPI_CALL wifidirect_start(void);
/* Stops listening, closes every connected phone, stops the advertisement and sends state 0
 * (also when nothing was started, and also when one of these steps fails on the platform:
 * every step is attempted, each failure logged). Returns once that is done. Nothing of the
 * stopped run reaches the host afterwards: later reports of the old advertisement are
 * ignored, and a phone whose connection was still being made is closed again when it
 * completes, without an event or a log line. */
NATIVEAPI_EXPORT void NATIVEAPI_CALL wifidirect_stop(void);

/* ---- Hotspot link and WLAN ----------------------------------------------------------- */

/* The phone gives the PC a network in one of two ways: as a Wi-Fi hotspot whose name begins
 * with "Wavelace-", or by USB tethering (a "Remote NDIS" network adapter). Texts are in the
 * ANSI code page (UTF-8 here).
 *
 * StartTessalyHotSpotThread stops a run that is still going (polling for at most about
 * 2.65 s), then starts two library threads that race for the link and returns the worker's
 * handle (null when it could not be started) without waiting for a result. Once it has
 * returned, nothing of an earlier run reaches the host or changes the PC: no report, no WLAN
 * call that changes the network, a profile or a radio (one that was under way has ended before
 * it returns). Only what the WLAN service itself still does for a call made before may follow:
 * a connection it had started may still complete. The two threads:
 *   - the connection worker writes a WLAN profile named like the hotspot, scans, moves the PC
 *     off the network it is on (remembering it for StopWiFi by its SSID's bytes, even when
 *     they are not valid text in the code page; never a "Wavelace-" network: the network kept
 *     is the user's own, until StopWiFi or ClearAllTessalyHotSpot has taken the PC back there),
 *     joins the hotspot and waits for an IPv4 address;
 *   - the tethering check looks for the phone's USB tethering adapter every 100 ms and, once it
 *     has an address and gateway, makes the worker give up on Wi-Fi.
 * `ssid` is the hotspot's name (1 to 32 bytes), `password` its pass phrase (at most 127 bytes),
 * `timeoutSeconds` the time limit of the run, `securityType` the profile's authentication
 * (0 open, 1 shared, 2 WPA, 3 WPAPSK, 4 and 6 WPA2PSK, 5 WPA3SAE, 7 and above none; the
 * encryption is always AES); `forceRadioOn` non-zero switches the radio of the first Wi-Fi
 * interface on and uses that interface.
 *
 * Everything the host learns arrives through `statusCallback` as (ssid of the run, state, kind,
 * ip, gateway, interfaceDescription), from the two library threads, possibly at the same time
 * and in no guaranteed order; texts not listed are "". Kind 1 is the Wi-Fi path, kind 2 USB
 * tethering. A null callback runs the threads with no reports.
 *   (-2, 1)  the worker starts its first attempt, 1.5 s after the start (less when the start
 *            had to stop a previous run first).
 *   (-1, 1)  invalid input: an empty name, a name over 32 bytes, a pass phrase over 127 bytes,
 *            or a pass phrase that is one tab, carriage return, blank or "d". It repeats about
 *            every 100 ms until the time limit, then (9, 1) follows: start again with valid input.
 *   (0, 1)   the WLAN service cannot be used. When no interface has its radio on (and
 *            forceRadioOn is 0) this ends the run and arrives twice: ask the user to switch
 *            Wi-Fi on, or call TurnOnWiFi, or start again with forceRadioOn 1. When the service
 *            did not answer or switching the radio on failed, the worker tries again about every
 *            100 ms until the time limit, reporting each failed attempt.
 *   (-3, 1)  the PC has no Wi-Fi interface; ends the run, arrives twice.
 *   (-4, 1)  the chosen interface's radio is off (found after a scan or connect failed); ends
 *            the run, arrives twice.
 *   (6, 1, "", "", description)  the PC is about to leave another network to join the
 *            hotspot, where that is not the plain case: the interface is still associating
 *            or authenticating to it, leaving it at once failed, or it went back to it by
 *            itself after an earlier attempt. An interface plainly connected to the user's
 *            network is taken off it without this report. StopWiFi takes the PC back there
 *            later in either case.
 *   (8, 1, ip, gateway, description)  success: the PC joined the hotspot and has an IPv4
 *            address and gateway (several are joined with ","). Pass `description` to
 *            GetWlanAdapterInfo to ask again later.
 *   (8, 1, "", "", description)  the PC is already on the hotspot; the run stays on it and ends
 *            (call GetWlanAdapterInfo for its address).
 *   (9, 1, "", "", description)  the PC joined the hotspot but got no address within
 *            timeoutSeconds + 20 s of the first attempt.
 *   (9, 1)   the time limit passed without success. If the run had moved the PC off its
 *            network, the worker takes it back there by itself (as StopWiFi does). Also when
 *            the hotspot never let the PC join (a wrong pass phrase, a security type it does not
 *            offer): then timeoutSeconds + 20 s after the first attempt.
 *   (8, 2, ip, gateway, "")  success over USB: the phone's tethering adapter has an address and
 *            gateway; the Wi-Fi attempt gives up. The check reports it once and the worker up to
 *            twice more as it ends (so up to three times), in place of a kind-1 success.
 *   (9, 2)   the tethering check's time limit (timeoutSeconds) passed and the phone's tethering
 *            adapter was not present. The Wi-Fi path may still succeed.
 * The tethering result stays until the next start: until then no run joins the hotspot. */
NATIVEAPI_EXPORT void* NATIVEAPI_CALL StartTessalyHotSpotThread(
    const char* ssid, const char* password, uint32_t timeoutSeconds, uint32_t securityType,
    HotspotStatusCallback statusCallback, uint8_t forceRadioOn);
/* Ends the hotspot worker at once: non-zero when one was running, 0 when none was. It does not
 * wait for the worker to come back from what it is doing, only for a report or a WLAN call
 * that changes the PC (a connect, a disconnect, a profile written or deleted, a radio switched
 * on) that the worker, or a worker stopped before, has under way. Once it returns the worker
 * sends no report, makes no such call and does not take the PC back to its previous network
 * (call StopWiFi for that); only what the WLAN service itself still does for a call made
 * before may follow (a connection it had started may complete). The tethering check goes on
 * until its time limit and may still report kind 2.
 * A status callback may call this function, StartTessalyHotSpotThread or StopWiFi, also for
 * its own run: these calls do not wait for a report whose callback is itself inside one of
 * them (the caller's own, or one on the run's other thread), so they cannot wait for each
 * other for ever. A callback must not wait for another thread that is inside one of them. */
NATIVEAPI_EXPORT int32_t NATIVEAPI_CALL StopTessalyHotSpotThread(void);
/* Leaves the hotspot `ssid` and reconnects the network the PC was on before the hotspot run
 * moved it (the remembered "last Wi-Fi"). First stops a running hotspot run (polling for at
 * most about 2.65 s) and, as StopTessalyHotSpotThread does, waits for what a stopped run has
 * under way; a worker that gave up and is taking the PC back itself is let finish that. When
 * `ssid` is the remembered network itself nothing is disconnected.
 * The hotspot is left only while the PC is on it with an address; the reconnection is started
 * and not followed up. `callback` (null is skipped) receives 2 on the calling thread before
 * StopWiFi returns, meaning "done", whatever happened; failures go to the log only. The
 * remembered name stays, so a second call reconnects the same network. Always returns 1;
 * `reserved` is ignored. */
NATIVEAPI_EXPORT uint8_t NATIVEAPI_CALL StopWiFi(const char* ssid, void* reserved,
                                                 DisconnectCallback callback);
/* When the PC is on a "Wavelace-" network: leaves it, reconnects the remembered network and
 * forgets its name. Then deletes every WLAN profile whose name begins with "Wavelace-". Does not
 * stop a running hotspot run (which may write its profile again). Blocks for the WLAN calls and
 * about 250 ms when it leaves a hotspot. */
NATIVEAPI_EXPORT void NATIVEAPI_CALL ClearAllTessalyHotSpot(void);
/* Switches the radio of a Wi-Fi interface on (the first that accepts); 1 when one was switched
 * on, else 0. `callback` (null is skipped) is called at most once, on the calling thread,
 * before the call returns: (0, 1) a radio was switched on; (-1, -3) the WLAN service cannot be
 * opened or the PC has no Wi-Fi interface; (-1, 0) every interface refused. When the interface
 * list cannot be read the call returns 0 without calling it (see the log). */
NATIVEAPI_EXPORT uint8_t NATIVEAPI_CALL TurnOnWiFi(WiFiResultCallback callback);
/* The IPv4 address list, gateway list and connected flag of the Wi-Fi adapter while it is on
 * the network `ssid` (exactly that name). `interfaceDescription` is the description a hotspot
 * report carried: the adapter with that description is asked (with two Wi-Fi adapters, the one
 * the run joined on), or the first Wi-Fi adapter when none has it; one beginning with "Remote
 * NDIS Compatible Device" asks for the phone's USB tethering adapter instead (connected when it
 * has exactly one usable gateway). `ipOut` and `gatewayOut` point to pointers to caller buffers
 * of at least 256 bytes, each filled with a NUL-terminated text of at most 255 bytes; a null
 * pointer (outer or inner) and a null `connectedOut` are skipped. "" and 0 when the adapter is
 * not on that network, is still associating, or the query fails. Returns once the query is
 * done, on the calling thread. */
NATIVEAPI_EXPORT void NATIVEAPI_CALL GetWlanAdapterInfo(const char* interfaceDescription,
                                                        const char* ssid, char** ipOut,
                                                        char** gatewayOut,
                                                        uint8_t* connectedOut);

/* ---- Network ------------------------------------------------------------------------- */

/* The kind of network the PC is on, from the connected networks: 0 when one with internet
 * is public or none has internet, 2 when one with internet is a domain network and none is
 * public, 1 when all with internet are private, -1 when none is connected (or while
 * hibernating, or without a network manager). Creates the context if needed; asks the
 * platform synchronously; may be called from any thread, also from a log callback. IPv4
 * interface changes are sent as "network_state_changed_action" with an empty payload. */
NATIVEAPI_EXPORT int32_t NATIVEAPI_CALL GetCurrentNetWorkType(void);
/* The PC goes to sleep: GetCurrentNetWorkType returns -1 and the network-changed callback's
 * classification is skipped (each logs its notice once per hibernation); IPv4 interface
 * changes send nothing. The network-changed callback is still called. Creates the context
 * if needed. */
NATIVEAPI_EXPORT void NATIVEAPI_CALL NetWorkHibernate(void);
/* The PC woke up: network changes are classified and IP changes sent again. */
NATIVEAPI_EXPORT void NATIVEAPI_CALL NetWorkByWakeup(void);

/* ---- Lock screen --------------------------------------------------------------------- */

/* Tells the library whether the workstation is locked (non-zero: locked). */
NATIVEAPI_EXPORT void NATIVEAPI_CALL OnLockScreen(uint8_t locked);
/* Locks the workstation unless it is known to be locked; 1 when locked, 0 when the platform
 * refused (the next call tries again). Does not block. */
NATIVEAPI_EXPORT uint8_t NATIVEAPI_CALL LockScreen(void);

/* ---- Toast notifications ------------------------------------------------------------- *
 * Every toast function first registers the application id "com.orbisco.tessaly" for the
 * current user unless the process has package identity: display name the toast title, icon
 * "<current directory>\KavexRDP.ico", and the activator class, whose command line is the
 * quoted executable path and " -ToastActivated". A user's click or reply reaches the
 * NotifyResponseCallback on a platform thread: the clicked toast's or button's arguments,
 * and as content the text of the input "tbReply" when the arguments begin with "event=0"
 * (else ""). Arguments beginning with "action=reply" also show a "Sent reply! Reply: <text>"
 * toast. None of these functions waits for the user; texts that are not valid UTF-8 count
 * as empty. */

/* Replaces the toast title when `title` is non-null and not empty; it becomes the
 * registered display name at the next toast call. */
NATIVEAPI_EXPORT void NATIVEAPI_CALL SetToastAppTitle(const NativeWideChar* title);
/* Shows the toast `xml` under `tag` and `group` (a toast with the same tag and group is
 * replaced); `popup` 1 puts it into the action centre without a popup. 0 once the toast was
 * handed to the platform (also while the user has notifications turned off), 9 when it was
 * not (malformed XML, no notifier, a platform error). */
NATIVEAPI_EXPORT int32_t NATIVEAPI_CALL notify_show(const char* xml, const char* tag,
                                                     const char* group, int32_t popup);
/* Removes the toast with that tag in that group; an empty tag removes the whole group. */
NATIVEAPI_EXPORT void NATIVEAPI_CALL notify_cancel(const char* tag, const char* group);
/* Shows a progress toast whose XML binds "{progressValue}", "{progressValueString}" (the
 * value text), "{progressStatus}", "{progressTitle}", "{textTitle}" and "{textContent}".
 * 0 shown, 1 to 4 the notification setting that prevented it (1 DisabledForApplication,
 * 2 DisabledForUser, 3 DisabledByGroupPolicy, 4 DisabledByManifest), 9 failure. `popup` 1
 * delivers it without a popup. */
NATIVEAPI_EXPORT int32_t NATIVEAPI_CALL notify_show_progress(
    const char* xml, const char* tag, const char* group, const char* title, const char* content,
    const char* progressValue, const char* progressTitle, const char* progressValueText,
    const char* progressStatus, int32_t popup);
/* Re-binds the values of the progress toast with that tag and group. 0 also when no such
 * toast exists any more (the user dismissed it), 1 to 4 the setting that prevented it,
 * 9 failure. */
NATIVEAPI_EXPORT int32_t NATIVEAPI_CALL notify_update_progress(
    const char* tag, const char* group, const char* title, const char* content,
    const char* progressValue, const char* progressTitle, const char* progressValueText,
    const char* progressStatus);

/* ---- Decode capability --------------------------------------------------------------- */

/* Starts the hardware decode probe on a thread of its own and returns; does nothing once a
 * probe has finished (the result is final for the life of the context). Each attempt creates
 * a throw-away Direct3D 9 device and asks DXVA2 (loaded from the system directory) for the
 * adapter's decoder devices; a failed attempt is retried up to 10 attempts, 5 s apart
 * (log lines "try init times:N", tag "MediaCodec"). A probe that is still running is asked to
 * stop first; this call then waits for it, at most for the rest of one attempt, and the probe
 * stopped so does not count as finished (no final "m_supportedDecodeMediaFormat = N" line
 * from it) unless its last attempt succeeded, whose result is then final. stop() ends a
 * running probe at once. */
NATIVEAPI_EXPORT void NATIVEAPI_CALL InitSupportedDecoderFormat(void);
/* The decode format bit mask: bit 0 (1) always set, bit 1 (2) once a probe found hardware
 * H.265 (HEVC Main or Main10) decoding. So 1 before and during the probe, 3 or 1 after it.
 * Does not block. */
NATIVEAPI_EXPORT uint32_t NATIVEAPI_CALL getSupportedDecoderFormat(void);
/* The default graphics adapter's PCI vendor id and device id. Queried synchronously from
 * Direct3D 9 (also once by start()) until the vendor id is known, then kept; 0 until a query
 * has succeeded. */
NATIVEAPI_EXPORT uint32_t NATIVEAPI_CALL GetD3DAdapterVendorId(void);
NATIVEAPI_EXPORT uint32_t NATIVEAPI_CALL GetD3DAdapterDeviceId(void);

#ifdef __cplusplus
}
#endif

#endif /* NATIVEAPI_H */

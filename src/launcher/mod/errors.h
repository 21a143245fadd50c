#pragma once
// The one failure value of the launcher: a code a program can test, a message
// for the player and optional structured details.
//
//   LauncherResult<Json> run() {
//     VM_TRY(validate(...));                    // returns the LauncherError
//     if (busy) return launcher_error_new(kBusyCode, kBusyMessage);
//     return Json(nullptr);
//   }
//
// It leaves the launcher as a JSON object {code, details?, message} (keys in
// ascending order, details only when present) or as the text "[CODE] message".
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/json.h"
#include "base/result.h"

namespace vessmark::launcher {

struct LauncherError {
  std::string code;
  std::string message;
  std::optional<Json> details;
  bool operator==(const LauncherError&) const = default;
};

// ---- codes
inline constexpr std::string_view kForbiddenCode = "FORBIDDEN";
inline constexpr std::string_view kBusyCode = "BUSY";
inline constexpr std::string_view kInternalCode = "INTERNAL";
inline constexpr std::string_view kWindowCode = "WINDOW";
inline constexpr std::string_view kAuthNoClientIdCode = "AUTH_NO_CLIENT_ID";
inline constexpr std::string_view kAuthRequiredCode = "AUTH_REQUIRED";
inline constexpr std::string_view kGameRunningCode = "GAME_RUNNING";
inline constexpr std::string_view kSettingsInvalidCode = "SETTINGS_INVALID";
inline constexpr std::string_view kJavaInvalidCode = "JAVA_INVALID";
inline constexpr std::string_view kInvalidIdCode = "INVALID_ID";
inline constexpr std::string_view kIoCode = "IO";
inline constexpr std::string_view kJsonCode = "JSON";
inline constexpr std::string_view kSecretStoreUnavailableCode = "SECRET_STORE_UNAVAILABLE";
inline constexpr std::string_view kSecretStoreReadFailedCode = "SECRET_STORE_READ_FAILED";
inline constexpr std::string_view kSecretStoreWriteFailedCode = "SECRET_STORE_WRITE_FAILED";
inline constexpr std::string_view kSidecarNotFoundCode = "SIDECAR_NOT_FOUND";
inline constexpr std::string_view kSidecarSpawnFailedCode = "SIDECAR_SPAWN_FAILED";
inline constexpr std::string_view kSidecarHandshakeFailedCode = "SIDECAR_HANDSHAKE_FAILED";
inline constexpr std::string_view kSidecarDownCode = "SIDECAR_DOWN";
inline constexpr std::string_view kSidecarWriteFailedCode = "SIDECAR_WRITE_FAILED";
inline constexpr std::string_view kSidecarTimeoutCode = "SIDECAR_TIMEOUT";

// ---- fixed messages (the player reads them; most are Spanish)
inline constexpr std::string_view kForbiddenMessage = "Launcher command requires bundled trusted view.";
inline constexpr std::string_view kBusyMessage = "Espera a que termine la operación actual.";
inline constexpr std::string_view kMainWindowUnavailableMessage = "Main window unavailable";
inline constexpr std::string_view kMissingRefreshTokenMessage = "Falta refresh token";
inline constexpr std::string_view kInvalidPathMessage = "Ruta inválida";
inline constexpr std::string_view kAuthNoClientIdMessage =
    "Configura tu Client ID público propio de Microsoft y su aprobación Minecraft. Consulta "
    "docs/VESSMARK-CLIENT.md.";
inline constexpr std::string_view kAuthRequiredMessage =
    "Vincula una cuenta Microsoft con Minecraft Java para jugar.";
inline constexpr std::string_view kGameRunningMessage =
    "Cierra Minecraft antes de cambiar la configuración.";
inline constexpr std::string_view kSettingsInvalidMessage =
    "Revisa RAM, resolución, Client ID y carpeta propia terminada en vessmark-minecraft.";
inline constexpr std::string_view kJavaInvalidMessage = "Selecciona un ejecutable Java local existente.";
inline constexpr std::string_view kInvalidIdMessage = "Identificador no válido.";
inline constexpr std::string_view kSecretReadBackMismatchMessage =
    "El almacen de credenciales acepto la escritura pero devolvio otro valor.";
// SIDECAR_NOT_FOUND names the engine file of the platform and how to put it
// in place: the Windows package's executable and scripts, or the file that
// this build looks for beside its program (the paths tried are the details).
inline constexpr std::string_view kSidecarNotFoundWindowsMessage =
    "No se encontro el motor de Minecraft (vessmark-sidecar.exe). Genera el ejecutable con `npm run "
    "package:sidecar` y copialo con `npm run sidecar:link --workspace @vessmark/desktop`.";
inline constexpr std::string_view kSidecarNotFoundPosixMessage =
    "No se encontró el motor de Minecraft (vessmark-sidecar). Copia el ejecutable del motor junto al programa "
    "vessmark con el nombre vessmark-sidecar; las rutas probadas están en los detalles.";
inline constexpr std::string_view kSidecarNotRunningMessage = "El motor no esta en ejecucion.";
inline constexpr std::string_view kSidecarStoppedMessage = "El motor se detuvo.";
inline constexpr std::string_view kEngineErrorWithoutMessage = "El motor devolvio un error sin descripcion.";

// ---- message templates, filled in order
inline constexpr std::string_view kIoTemplate = "Error de entrada/salida: {}";
inline constexpr std::string_view kJsonTemplate = "Respuesta ilegible del motor: {}";
inline constexpr std::string_view kAccountSerializeTemplate = "No se pudo serializar la cuenta: {}";
inline constexpr std::string_view kSecretStoreUnavailableTemplate =
    "No se pudo acceder al almacen de credenciales del sistema: {}";
inline constexpr std::string_view kSecretChunkMissingTemplate =
    "El token guardado esta incompleto (falta el trozo {}): {}";
inline constexpr std::string_view kSecretWriteFailedTemplate =
    "No se pudo guardar el token en el almacen de credenciales: {}";
inline constexpr std::string_view kSecretDeleteFailedTemplate =
    "No se pudo borrar el token del almacen de credenciales: {}";
inline constexpr std::string_view kSidecarSpawnFailedTemplate = "No se pudo ejecutar el motor en \"{}\": {}";
inline constexpr std::string_view kSidecarHandshakeFailedTemplate = "El motor arranco pero no respondio: {}";
inline constexpr std::string_view kSidecarClosedWhileTemplate =
    "El motor se cerro mientras se procesaba \"{}\".";
inline constexpr std::string_view kSidecarWriteFailedTemplate = "No se pudo enviar la peticion \"{}\" al motor: {}";
inline constexpr std::string_view kSidecarTimeoutTemplate =
    "El motor tardo mas de {} segundos en responder a \"{}\".";

// Replaces each "{}" of `pattern` by the next argument, in order.
std::string fill_template(std::string_view pattern, std::initializer_list<std::string_view> values);

// ---- making errors
LauncherError launcher_error_new(std::string_view code, std::string_view message);
LauncherError launcher_error_new_owned(std::string_view code, std::string message);
// Replaces the details (earlier details are discarded).
LauncherError launcher_error_with_details(LauncherError error, Json details);
// IO, "Error de entrada/salida: {}" with the I/O error's display text.
LauncherError launcher_error_from_io(Error io);
// JSON, "Respuesta ilegible del motor: {}" with the JSON error's display text;
// every JSON failure of the launcher, also where no engine was involved.
LauncherError launcher_error_from_json(Error json);
// The error object the engine sent in a failed reply (any JSON value): its
// text "code" (else INTERNAL), its text "message" (else the fixed text) and
// its "details" unless absent or null.
LauncherError launcher_error_from_engine(const Json& error);

// ---- leaving the launcher
// {"code", "details" (when present), "message"}.
Json launcher_error_to_json(const LauncherError& error);
// "[CODE] message"; the details are left out.
std::string launcher_error_text(const LauncherError& error);

// Either a value or a LauncherError. VM_TRY and VM_TRY_ASSIGN work with it.
template <typename T>
using LauncherResult = Result<T, LauncherError>;

// A base Result's error as an IO or JSON launcher error.
template <typename T>
LauncherResult<T> io_result(Result<T> result) {
  if (!result.ok()) return launcher_error_from_io(std::move(result).error());
  if constexpr (std::is_void_v<T>) return {};
  else return std::move(result).value();
}
template <typename T>
LauncherResult<T> json_result(Result<T> result) {
  if (!result.ok()) return launcher_error_from_json(std::move(result).error());
  if constexpr (std::is_void_v<T>) return {};
  else return std::move(result).value();
}

}  // namespace vessmark::launcher

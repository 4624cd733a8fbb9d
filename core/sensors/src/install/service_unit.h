// The systemd unit that "install" registers: data/brivane-sensors.service, whose copy here a
// test keeps equal to the file that systemd-analyze verifies.
#pragma once

#include <string_view>

namespace brivane_sensors::install {

// The raw string opens right before [Unit], so the text has no blank first line, and the "#" lines
// inside it are part of the unit. With Type=notify systemd counts the start as done only once the
// program reports itself ready. UMask=0077 strips group and other permissions from what the
// program creates, whatever the folder's 0755 allows. The "-" before the ReadWritePaths folder
// lets the service start when that folder is missing. SystemCallErrorNumber makes a filtered
// system call fail with EPERM instead of ending the process.
inline constexpr std::string_view kServiceUnit = R"unit([Unit]
Description=BRIVANE Companion sensors

[Service]
Type=notify
ExecStart=/opt/BRIVANE/Companion/sensors/brivane-sensors service
# The socket's folder: root's, readable by every user, so that only the helper can place
# the socket the companion connects to.
RuntimeDirectory=brivane-sensors
RuntimeDirectoryMode=0755
UMask=0077
Restart=on-failure

# The helper reads processor and board sensors through the model-specific registers and the
# I/O ports; nothing else of the machine.
CapabilityBoundingSet=CAP_SYS_RAWIO
AmbientCapabilities=
NoNewPrivileges=yes
DevicePolicy=closed
DeviceAllow=char-cpu/msr rw
DeviceAllow=/dev/port rw
ProtectSystem=strict
# sensors.log lies beside the program.
ReadWritePaths=-/opt/BRIVANE/Companion/sensors
ProtectHome=yes
PrivateTmp=yes
PrivateNetwork=yes
PrivateUsers=no
ProtectHostname=yes
ProtectClock=yes
ProtectKernelTunables=yes
ProtectKernelModules=yes
ProtectKernelLogs=yes
ProtectControlGroups=yes
ProtectProc=invisible
ProcSubset=all
RestrictAddressFamilies=AF_UNIX
RestrictNamespaces=yes
RestrictRealtime=yes
RestrictSUIDSGID=yes
LockPersonality=yes
MemoryDenyWriteExecute=yes
RemoveIPC=yes
KeyringMode=private
IPAddressDeny=any
SystemCallArchitectures=native
SystemCallFilter=@system-service @raw-io
SystemCallFilter=~@privileged @mount @swap @reboot @module @obsolete @cpu-emulation @debug @clock
SystemCallErrorNumber=EPERM

[Install]
WantedBy=multi-user.target
)unit";

}  // namespace brivane_sensors::install

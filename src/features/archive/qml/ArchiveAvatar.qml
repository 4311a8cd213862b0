import QtQuick
import LumenVale.Core

// An agent's avatar, round as everywhere: its image (base64) when it has one, else the first
// letter of its name on the accent gradient.
AgentAvatar {
    property string imageBase64
    size: 48
    width: size
    height: size
    avatarBase64: imageBase64
}

-- The service's own-room notice: when a client of an account becomes available, the service tells it
-- the address of the account's own room, as the service does at sign-in. The notice is an application
-- message of the kind ROOM_URL_CHANGED (type 44), sent from the host itself, which a client takes as the
-- service's: a message of type "arlmsg2" whose body is the Base64 text of a chunk header (index 0,
-- count 1, 32-bit little-endian each) and the message in a zlib stream.
--
-- velmo_room_url names the address, "%s" standing for the account's user name (for example
-- "https://localhost/room/%s"). Load it in modules_enabled.
local st = require "util.stanza";
local base64 = require "util.encodings".base64;

local room_url = module:get_option_string("velmo_room_url");
if not room_url then
	module:log("error", "velmo_room_url is not set: no room notices are sent");
	return;
end

-- The message as the client reads it: its length (counting itself), its type and its one text, as a
-- count of UTF-16 units and the units, little-endian. Addresses are ASCII, one unit a character.
local function room_message(address)
	local units = address:gsub(".", function(c) return c .. "\0"; end);
	local body = string.pack("<I2I4", 44, #address) .. units;
	return string.pack("<I4", #body + 4) .. body;
end

-- A zlib stream of stored blocks (no compression needed for a few dozen bytes) with its Adler-32.
local function zlib_stored(data)
	local a, b = 1, 0;
	for i = 1, #data do
		a = (a + data:byte(i)) % 65521;
		b = (b + a) % 65521;
	end
	local out = { "\120\1" };
	local at = 1;
	repeat
		local piece = data:sub(at, at + 65534);
		at = at + #piece;
		local final = at > #data and 1 or 0;
		out[#out + 1] = string.pack("<BI2I2", final, #piece, (~#piece) & 0xFFFF) .. piece;
	until at > #data;
	out[#out + 1] = string.pack(">I4", (b << 16) | a);
	return table.concat(out);
end

-- The chunks of the message, 400 bytes of the stream each.
local function chunks(message)
	local packed = zlib_stored(message);
	local count = (#packed + 399) // 400;
	local texts = {};
	for i = 0, count - 1 do
		texts[#texts + 1] = base64.encode(string.pack("<I4I4", i, count) .. packed:sub(400 * i + 1, 400 * (i + 1)));
	end
	return texts;
end

module:hook("presence/initial", function(event)
	local origin = event.origin;
	if origin.type ~= "c2s" or not origin.username then
		return;
	end
	local address = room_url:format(origin.username);
	for _, text in ipairs(chunks(room_message(address))) do
		origin.send(st.message({ to = origin.full_jid, from = module.host, type = "arlmsg2" }):tag("body"):text(text));
	end
end);

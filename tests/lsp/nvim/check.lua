-- Opens $TEXT with init.lua's client, waits for the diagnostics, asks for
-- completion at the end of the last line (after ※［＃「木＋), and writes
-- both to $OUT, one line each:
--   diagnostic LINE:COLUMN SEVERITY MESSAGE   (column in bytes, from 1)
--   completion LABEL => NEW_TEXT              (the first ten items)
--   accepted LINE                             (the line with the first taken)
local out = {}
local function finish(code)
  vim.fn.writefile(out, os.getenv('OUT'))
  vim.cmd((code == 0 and 'qa!' or 'cq!'))
end

vim.cmd('edit ' .. vim.fn.fnameescape(os.getenv('TEXT')))
local buf = vim.api.nvim_get_current_buf()
if not vim.wait(10000, function() return #vim.diagnostic.get(buf) > 0 end, 20) then
  table.insert(out, 'no diagnostics within 10 s')
  return finish(1)
end
for _, d in ipairs(vim.diagnostic.get(buf)) do
  table.insert(out, string.format('diagnostic %d:%d %s %s', d.lnum + 1, d.col + 1,
    vim.diagnostic.severity[d.severity], d.message))
end

local last = vim.api.nvim_buf_line_count(buf)
local line = vim.api.nvim_buf_get_lines(buf, last - 1, last, false)[1]
vim.api.nvim_win_set_cursor(0, { last, #line })
local params = vim.lsp.util.make_position_params()
-- make_position_params counts the character under the cursor in normal
-- mode; completion is asked after it, as in insert mode at the line's end.
params.position.character = vim.str_utfindex(line)
local replies = vim.lsp.buf_request_sync(buf, 'textDocument/completion', params, 10000) or {}
for _, reply in pairs(replies) do
  local result = reply.result or {}
  for i = 1, math.min(10, #(result.items or {})) do
    local item = result.items[i]
    table.insert(out, string.format('completion %s => %s', item.label,
      item.textEdit and item.textEdit.newText or item.insertText or item.label))
  end
  -- The line as this version's omnifunc leaves it when the first item is
  -- taken: its words (complete-items) replace the keyword run before the
  -- cursor.
  local words = vim.lsp.util.text_document_completion_list_to_complete_items(result, '')
  if #words > 0 then
    local start = vim.fn.match(line, '\\k*$')
    table.insert(out, 'accepted ' .. line:sub(1, start) .. words[1].word)
  end
end
vim.lsp.stop_client(vim.lsp.get_active_clients())
finish(0)
